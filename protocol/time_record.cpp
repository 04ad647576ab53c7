// Wire form of the time record: eight unsigned 16-bit little-endian integers.
#include "platform/local_time.h"

#include "byte_order.h"

namespace protocol {

// Turns a time record into sixteen bytes and back, one field at a time. Both directions rely on
// the same field order, with dayOfWeek between month and day, at bytes 4 and 5.
TimeRecordBytes EncodeTimeRecord(const TimeRecord& time) {
  const std::uint16_t fields[8] = {time.year, time.month,  time.dayOfWeek, time.day,
                                   time.hour, time.minute, time.second,    time.milliseconds};
  TimeRecordBytes bytes{};
  for (int i = 0; i < 8; ++i) WriteLE16(&bytes[2 * i], fields[i]);
  return bytes;
}

// The pointer carries no length: sixteen bytes must be readable.
TimeRecord DecodeTimeRecord(const std::uint8_t* bytes) {
  return TimeRecord{ReadLE16(bytes),      ReadLE16(bytes + 2),  ReadLE16(bytes + 4),  ReadLE16(bytes + 6),
                    ReadLE16(bytes + 8),  ReadLE16(bytes + 10), ReadLE16(bytes + 12), ReadLE16(bytes + 14)};
}

}  // namespace protocol
