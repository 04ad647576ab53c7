// Where no packet socket is to be had (Windows): the system resolves every address itself.
#include "arp_sweep.h"

namespace net {

std::optional<ArpSweepResult> SweepArp(const std::string&, std::uint32_t, const std::vector<std::uint32_t>&,
                                       const ArpSweepSettings&) {
  return std::nullopt;
}

}  // namespace net
