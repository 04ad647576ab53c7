// Loopback host addresses for the simulator: one dotted quad, or an inclusive range of them for a fleet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expected.h"

namespace sim {

// Four decimal groups 0 to 255, nothing else (no leading zeros, no short forms); the address in host byte order.
std::optional<std::uint32_t> ParseDottedQuad(std::string_view text);
bool IsLoopback(std::uint32_t hostOrder);

// The addresses of "127.0.1.1-127.0.4.232" (both ends included) or of one address, in address order; every
// address must be loopback, and the range may hold at most maxHosts addresses.
protocol::Expected<std::vector<std::string>> ExpandHosts(std::string_view text, std::size_t maxHosts);

}  // namespace sim
