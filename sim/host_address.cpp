// Strict parsing of loopback addresses and ranges; the simulator never listens anywhere else.
#include "host_address.h"

namespace sim {

std::optional<std::uint32_t> ParseDottedQuad(std::string_view text) {
  std::uint32_t address = 0;
  int groups = 0;
  std::size_t i = 0;
  while (groups < 4) {
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
      ++i;
      ++digits;
    }
    // A leading zero would read as octal to inet_addr ("010" is 8); refusing it leaves no doubt which is meant.
    const bool leadingZero = digits > 1 && text[i - digits] == '0';
    if (digits == 0 || digits > 3 || value > 255 || leadingZero) return std::nullopt;
    address = (address << 8) | value;
    ++groups;
    if (groups < 4) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != text.size()) return std::nullopt;
  return address;
}

bool IsLoopback(std::uint32_t hostOrder) { return (hostOrder >> 24) == 127; }

std::string FormatDottedQuad(std::uint32_t hostOrder) {
  return std::to_string(hostOrder >> 24) + "." + std::to_string((hostOrder >> 16) & 0xFF) + "." +
         std::to_string((hostOrder >> 8) & 0xFF) + "." + std::to_string(hostOrder & 0xFF);
}

std::uint32_t ToNetworkOrder(std::uint32_t hostOrder) {
  std::uint32_t network = 0;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&network);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(hostOrder >> (24 - 8 * i));
  return network;
}

HostList ExpandHosts(std::string_view text, std::size_t maxHosts) {
  HostList list;
  const std::size_t dash = text.find('-');
  const std::string_view firstText = text.substr(0, dash);
  const std::string_view lastText = dash == std::string_view::npos ? firstText : text.substr(dash + 1);
  const std::optional<std::uint32_t> first = ParseDottedQuad(firstText);
  const std::optional<std::uint32_t> last = ParseDottedQuad(lastText);
  if (!first || !last) {
    list.error = "'" + std::string(text) + "' is no IPv4 address or range (e.g. 127.0.1.1-127.0.4.232)";
    return list;
  }
  if (!IsLoopback(*first) || !IsLoopback(*last)) {
    list.error = "'" + std::string(text) + "' is not in 127.0.0.0/8: the simulator listens on loopback only";
    return list;
  }
  if (*last < *first) {
    list.error = "the range '" + std::string(text) + "' ends before it starts";
    return list;
  }
  if (*last - *first >= maxHosts) {
    list.error = "the range '" + std::string(text) + "' holds more than " + std::to_string(maxHosts) + " addresses";
    return list;
  }
  for (std::uint32_t address = *first;; ++address) {
    list.hosts.push_back(FormatDottedQuad(address));
    if (address == *last) break;
  }
  return list;
}

}  // namespace sim
