// Strict parsing of loopback addresses and ranges; the simulator never listens anywhere else.
#include "host_address.h"

#include "ipv4_text.h"

using protocol::Expected;
using protocol::Failure;
using protocol::FormatIPv4;
using protocol::ParseIPv4Text;

namespace sim {

std::optional<std::uint32_t> ParseDottedQuad(std::string_view text) {
  // The protocol's one reading of an address, and only its canonical form: a host list names each address
  // one way, so "127.0.0.010" is refused here rather than taken as 127.0.0.10.
  const std::optional<std::uint32_t> address = ParseIPv4Text(text);
  if (!address || FormatIPv4(*address) != text) return std::nullopt;
  return address;
}

bool IsLoopback(std::uint32_t hostOrder) { return (hostOrder >> 24) == 127; }



Expected<std::vector<std::string>> ExpandHosts(std::string_view text, std::size_t maxHosts) {
  const std::size_t dash = text.find('-');
  const std::string_view firstText = text.substr(0, dash);
  const std::string_view lastText = dash == std::string_view::npos ? firstText : text.substr(dash + 1);
  const std::optional<std::uint32_t> first = ParseDottedQuad(firstText);
  const std::optional<std::uint32_t> last = ParseDottedQuad(lastText);
  if (!first || !last) {
    return Failure{"'" + std::string(text) + "' is no IPv4 address or range (e.g. 127.0.1.1-127.0.4.232)"};
  }
  if (!IsLoopback(*first) || !IsLoopback(*last)) {
    return Failure{"'" + std::string(text) + "' is not in 127.0.0.0/8: the simulator listens on loopback only"};
  }
  if (*last < *first) {
    return Failure{"the range '" + std::string(text) + "' ends before it starts"};
  }
  if (*last - *first >= maxHosts) {
    return Failure{"the range '" + std::string(text) + "' holds more than " + std::to_string(maxHosts) + " addresses"};
  }
  std::vector<std::string> hosts;
  for (std::uint32_t address = *first;; ++address) {
    hosts.push_back(FormatIPv4(address));
    if (address == *last) break;
  }
  return hosts;
}

}  // namespace sim
