// The routing decision over a table read from the system: the same longest-prefix rule on every platform.
#include "local_network.h"

namespace net {

namespace {

// Shifting a 32-bit value by 32 is undefined, hence the separate case for 0. A prefix of 20 gives
// 0xFFFFF000.
std::uint32_t MaskOf(std::uint8_t prefixLength) {
  return prefixLength == 0 ? 0 : ~std::uint32_t{0} << (32 - prefixLength);
}

}  // namespace

std::uint8_t PrefixLengthOf(std::uint32_t mask) {
  std::uint8_t length = 0;
  while (length < 32 && (mask & (0x80000000u >> length)) != 0) ++length;
  return length;
}

RouteKind RouteTable::KindOf(std::uint32_t hostOrder, std::string* interfaceName) const {
  if ((hostOrder >> 24) == 127) return RouteKind::Loopback;
  if (!known) return RouteKind::Gateway;
  // The PC's own addresses come before the routes, since a subnet's on-link route would match them
  // too.
  for (const LocalSubnet& subnet : subnets) {
    if (subnet.address == hostOrder) return RouteKind::Loopback;
  }
  const RouteEntry* best = nullptr;
  for (const RouteEntry& route : routes) {
    const std::uint32_t mask = MaskOf(route.prefixLength);
    if ((hostOrder & mask) != (route.destination & mask)) continue;
    // A default route has mask 0 and matches everything, so it wins only when nothing longer does.
    // Among equal prefixes the first listed stays.
    if (best == nullptr || route.prefixLength > best->prefixLength) best = &route;
  }
  if (best == nullptr) return RouteKind::None;
  if (!best->onLink) return RouteKind::Gateway;
  if (interfaceName != nullptr) *interfaceName = best->interfaceName;
  return RouteKind::OnLink;
}

}  // namespace net
