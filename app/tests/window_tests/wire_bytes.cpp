// Expected wire bytes of the window tests.
#include "wire_bytes.h"

#include <cstdio>

// Builds little-endian byte vectors from text and integers and joins them into the two headers.
// CommandHeader pads the terminated type code and appends two Int32Le fields through Concat;
// FrameHeader puts four fixed bytes before one such field. The functions share no state and return
// new vectors, so calls can be nested freely.
Bytes Utf16Le(std::u16string_view text) {
  Bytes bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

Bytes Utf16LeWithTerminator(std::u16string_view text) {
  Bytes bytes = Utf16Le(text);
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// The value goes through an unsigned type so that the shifts bring in zeros; -2 becomes FE FF FF
// FF.
Bytes Int32Le(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  return Bytes{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
               static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes CommandHeader(std::u16string_view typeCode, std::uint32_t command, std::uint32_t payloadLength) {
  Bytes header = Utf16LeWithTerminator(typeCode);
  // resize pads or cuts: "2" fills 4 bytes and gets 60 zeros, while a code over 31 units would
  // lose its terminator.
  header.resize(64, 0);
  return Concat(
      {header, Int32Le(static_cast<std::int32_t>(command)), Int32Le(static_cast<std::int32_t>(payloadLength))});
}

Bytes FrameHeader(std::uint32_t frameLength) {
  return Concat({Bytes{0x34, 0x12, 0xCD, 0xAB}, Int32Le(static_cast<std::int32_t>(frameLength))});
}

std::string ToHex(const Bytes& bytes, std::size_t maxBytes) {
  std::string text;
  // Two hex digits, a space and the NUL.
  char digits[4];
  for (std::size_t i = 0; i < bytes.size() && i < maxBytes; ++i) {
    std::snprintf(digits, sizeof(digits), "%02x ", bytes[i]);
    text += digits;
  }
  if (bytes.size() > maxBytes) text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

std::u16string ToU16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

std::wstring ToWide(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }
