// Host addresses for the simulator: one dotted quad, an inclusive range of them, or a comma-separated list of
// both, on loopback or, when asked, on the addresses of this network namespace's interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "expected.h"

namespace sim {

// IPv4 addresses in host byte order.
using AddressSet = std::set<std::uint32_t>;

// Four decimal groups 0 to 255, nothing else (no leading zeros, no short forms); the address in host byte order.
std::optional<std::uint32_t> ParseDottedQuad(std::string_view text);
bool IsLoopback(std::uint32_t hostOrder);

// The addresses of a host list, in the order given: items separated by commas, each one address or an inclusive
// range such as "127.0.1.1-127.0.4.232". Every address must be loopback or, when interfaceAddresses is given,
// one of those; none may be listed twice (two terminals cannot share an address), and the list may hold at most
// maxHosts addresses.
protocol::Expected<std::vector<std::string>> ExpandHosts(std::string_view text, std::size_t maxHosts,
                                                         const AddressSet* interfaceAddresses = nullptr);

// The text of a hosts file as a host list for ExpandHosts: one address or range per line. Blank lines and lines
// starting with '#' are skipped; blanks and a carriage return around a line's item are dropped.
protocol::Expected<std::string> HostListOfFile(std::string_view fileText);

}  // namespace sim
