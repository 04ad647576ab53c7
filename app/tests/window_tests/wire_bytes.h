// The bytes a terminal must receive, built independently of the tool's own code so that tests compare
// against what the protocol says rather than against what the tool happens to send.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

Bytes Utf16Le(std::u16string_view text);                // no terminator
Bytes Utf16LeWithTerminator(std::u16string_view text);  // followed by one NUL code unit
Bytes Int32Le(std::int32_t value);
Bytes Concat(std::initializer_list<Bytes> parts);
// The 72-byte command header: type code in UTF-16LE with its NUL, zero fill to 64 bytes, command, payload length.
Bytes CommandHeader(std::u16string_view typeCode, std::uint32_t command, std::uint32_t payloadLength);
// The 8-byte frame header of the message port: magic 0xABCD1234 and the whole frame's length.
Bytes FrameHeader(std::uint32_t frameLength);
// Readable form for failure messages: "31 00 00 00 ...", cut after maxBytes.
std::string ToHex(const Bytes& bytes, std::size_t maxBytes = 96);
std::u16string ToU16(std::wstring_view text);
std::wstring ToWide(std::string_view ascii);
