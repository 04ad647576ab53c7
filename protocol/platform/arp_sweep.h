// Address resolution done by the process itself, where it may open a packet socket (Linux, with the
// privilege for it): one request per address at a set rate straight onto the segment, and the answers
// gathered, without a neighbour entry of the system's for each absent address.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace net {

struct ArpSweepSettings {
  std::int32_t requestsPerSecond = 1000;
  std::int32_t lastAnswerWaitMs = 1000;  // after the last request, for the latest answers
  std::function<bool()> mayContinue;     // asked before each request; false ends the sweep
  std::function<void(std::size_t sent, std::size_t answered)> progress;  // a few times a second
};

struct ArpSweepResult {
  std::vector<bool> answered;  // per address of the sweep
  std::size_t sent = 0;        // requests sent; the addresses after them were not asked (a stop)
};

// Asks for every address (host order) on the interface, from its own address ownAddress (host order).
// nullopt when the process may not do so here (no packet socket, not an Ethernet interface, not Linux): the
// system's own resolution is used instead.
std::optional<ArpSweepResult> SweepArp(const std::string& interfaceName, std::uint32_t ownAddress,
                                       const std::vector<std::uint32_t>& addresses, const ArpSweepSettings& settings);

}  // namespace net
