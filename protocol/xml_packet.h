// The frame of the message port: magic, total length and UTF-16LE XML text, built in a 1024-byte record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace protocol {

inline constexpr std::uint32_t kXmlPacketMagic = 0xABCD1234u;
inline constexpr std::size_t kXmlPacketHeaderSize = 8;
inline constexpr std::size_t kXmlPacketRecordSize = 1024;
// 508 code units of text area, one of which stays the terminator.
inline constexpr std::size_t kXmlPacketMaxTextUnits = (kXmlPacketRecordSize - kXmlPacketHeaderSize) / 2 - 1;

inline constexpr std::size_t kCardReplySize = 104;
inline constexpr std::size_t kCardReplyTextUnits = (kCardReplySize - kXmlPacketHeaderSize) / 2;

struct XmlPacket {
  std::array<std::uint8_t, kXmlPacketRecordSize> record{};  // zero-filled; the wire frame is its first `length` bytes
  std::uint32_t length = 0;
};

// False (and the record left zero) when the text does not fit the record with its terminator.
bool BuildXmlPacket(std::u16string_view text, XmlPacket& packet);

// Escapes the characters that are markup in XML text (& < > " ') as entities; everything else stays as it is.
std::u16string EscapeXmlText(std::u16string_view text);

// Searches the reply's text (bytes 8 to 103, up to the first NUL code unit) for marker on code-unit boundaries.
bool CardReplyHolds(const std::uint8_t (&reply)[kCardReplySize], std::u16string_view marker);

// Reads a frame's header as a terminal does; false when the magic is wrong.
bool DecodeXmlPacketHeader(const std::uint8_t* bytes, std::uint32_t& length);

}  // namespace protocol
