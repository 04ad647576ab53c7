// Wire form of the door-access parameter record.
#include "door_params.h"

#include "byte_order.h"

namespace protocol {

// Maps the four door fields to fixed 4-byte slots and back; both functions must use the same
// offsets or records stop surviving the round trip. Negative values pass through the unsigned cast
// as two's complement: -2 goes out as FE FF FF FF.
DoorParamsBytes EncodeDoorParams(const DoorParams& params) {
  DoorParamsBytes bytes{};
  WriteLE32(&bytes[0], static_cast<std::uint32_t>(params.unlockDelay));
  WriteLE32(&bytes[4], static_cast<std::uint32_t>(params.unlockLevel));
  WriteLE32(&bytes[8], static_cast<std::uint32_t>(params.sensorDelay));
  WriteLE32(&bytes[12], static_cast<std::uint32_t>(params.sensorMode));
  return bytes;
}

// The caller must supply 16 readable bytes, as no length is passed.
DoorParams DecodeDoorParams(const std::uint8_t* bytes) {
  DoorParams params;
  params.unlockDelay = static_cast<std::int32_t>(ReadLE32(&bytes[0]));
  params.unlockLevel = static_cast<std::int32_t>(ReadLE32(&bytes[4]));
  params.sensorDelay = static_cast<std::int32_t>(ReadLE32(&bytes[8]));
  params.sensorMode = static_cast<std::int32_t>(ReadLE32(&bytes[12]));
  return params;
}

}  // namespace protocol
