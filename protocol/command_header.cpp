// Building, encoding and decoding the command header.
#include "command_header.h"

#include "byte_order.h"

namespace protocol {

// Turns a command into its 72 wire bytes and back: 32 little-endian type-code units, then the
// command at offset 64 and the payload length at 68. MakeCommandHeader refuses what TypeCodeLength
// measures as too long, and encoding copies the whole zero-filled area it leaves.
std::size_t TypeCodeLength(const char16_t* typeCode) {
  std::size_t length = 0;
  while (length <= kMaxTypeCodeUnits && typeCode[length] != u'\0') ++length;
  // At most 32, however long the text is, because the scan looks at no unit past index 31.
  return length;
}

bool MakeCommandHeader(const char16_t* typeCode, std::uint32_t command, std::uint32_t payloadLength,
                       CommandHeader& header) {
  const std::size_t length = TypeCodeLength(typeCode);
  if (length > kMaxTypeCodeUnits) return false;
  header = CommandHeader{};
  for (std::size_t i = 0; i < length; ++i) header.typeCode[i] = typeCode[i];
  header.command = command;
  header.payloadLength = payloadLength;
  return true;
}

CommandHeaderBytes EncodeCommandHeader(const CommandHeader& header) {
  CommandHeaderBytes bytes{};
  for (std::size_t i = 0; i <= kMaxTypeCodeUnits; ++i) WriteLE16(&bytes[2 * i], header.typeCode[i]);
  WriteLE32(&bytes[kTypeCodeAreaBytes], header.command);
  WriteLE32(&bytes[kTypeCodeAreaBytes + 4], header.payloadLength);
  return bytes;
}

bool DecodeCommandHeader(const std::uint8_t* bytes, CommandHeader& header) {
  header = CommandHeader{};
  // Copying stops at the first zero unit, so leftover bytes behind the terminator never reach the
  // header.
  bool terminated = false;
  for (std::size_t i = 0; i <= kMaxTypeCodeUnits && !terminated; ++i) {
    header.typeCode[i] = static_cast<char16_t>(ReadLE16(&bytes[2 * i]));
    terminated = header.typeCode[i] == u'\0';
  }
  header.command = ReadLE32(&bytes[kTypeCodeAreaBytes]);
  header.payloadLength = ReadLE32(&bytes[kTypeCodeAreaBytes + 4]);
  return terminated;
}

}  // namespace protocol
