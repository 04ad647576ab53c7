// Reading and writing dotted quads by hand: the C library's inet_addr reads "010" as octal 8, and a
// plainly wrong terminal would be contacted.
#include "ipv4_text.h"

#include "platform/socket_layer.h"

namespace protocol {

// Converts between dotted text, host-order numbers and the network order of the socket layer.
// Parsing builds the host-order value group by group, and net::ParseIPv4 chains it with
// ToNetworkOrder for callers that take a plain number. The pointer form only adds the null check.
std::optional<std::uint32_t> ParseIPv4Text(std::string_view text) {
  std::uint32_t address = 0;
  std::size_t at = 0;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Stopping at a fourth digit keeps value at 999 or less, so it cannot overflow before the
      // range check.
      if (++digits > 3) return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
      ++at;
    }
    if (digits == 0 || value > 255) return std::nullopt;
    address = (address << 8) | value;
  }
  // Anything left after the fourth group, even a blank, rejects the text.
  if (at != text.size()) return std::nullopt;
  return address;
}

std::optional<std::uint32_t> ParseIPv4Text(const char* text) {
  if (text == nullptr) return std::nullopt;
  return ParseIPv4Text(std::string_view(text));
}

std::string FormatIPv4(std::uint32_t hostOrder) {
  return std::to_string(hostOrder >> 24) + '.' + std::to_string((hostOrder >> 16) & 0xFF) + '.' +
         std::to_string((hostOrder >> 8) & 0xFF) + '.' + std::to_string(hostOrder & 0xFF);
}

std::uint32_t ToNetworkOrder(std::uint32_t hostOrder) {
  return net::MakeIPv4(static_cast<std::uint8_t>(hostOrder >> 24), static_cast<std::uint8_t>(hostOrder >> 16),
                       static_cast<std::uint8_t>(hostOrder >> 8), static_cast<std::uint8_t>(hostOrder));
}

std::uint32_t ToHostOrder(std::uint32_t networkOrder) {
  // Reads the bytes in memory order, so the result is the same on little-endian and big-endian
  // machines.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&networkOrder);
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace protocol

namespace net {

std::uint32_t ParseIPv4(const char* text) {
  const std::optional<std::uint32_t> address = protocol::ParseIPv4Text(text);
  return address ? protocol::ToNetworkOrder(*address) : 0xFFFFFFFFu;
}

}  // namespace net
