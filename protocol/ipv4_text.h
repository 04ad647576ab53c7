// IPv4 address text: the one strict reading of a dotted quad, and its canonical form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// Exactly four groups of one to three decimal digits, each 0 to 255, separated by single dots; nothing
// else, no blanks. Every group is read as a decimal number, leading zeros included: "127.0.0.010" is
// 127.0.0.10 (never octal). The address in host byte order; nothing for any other text.
std::optional<std::uint32_t> ParseIPv4Text(std::string_view text);

// The same reading of 8-bit NUL-terminated text, as a DeviceTarget holds it; nothing for nullptr.
std::optional<std::uint32_t> ParseIPv4Text(const char* text);

// Host byte order to the canonical dotted quad: "127.0.0.10".
std::string FormatIPv4(std::uint32_t hostOrder);

// Host byte order to the network byte order that the socket layer takes.
std::uint32_t ToNetworkOrder(std::uint32_t hostOrder);
// And back.
std::uint32_t ToHostOrder(std::uint32_t networkOrder);

}  // namespace protocol
