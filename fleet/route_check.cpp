// The route check before a job: the PC's subnets in the words, the range or the targets against its routes.
#include "route_check.h"

#include <fmt/format.h>

#include "ipv4_text.h"
#include "neighbour_pacer.h"

using protocol::FormatIPv4;
using protocol::ParseIPv4Text;

// The unreachable text goes into the sentence as given, so a single address and a range share the
// same words.
std::string NoRouteWords(const net::RouteTable& routes, const std::string& unreachable) {
  std::string own;
  for (const net::LocalSubnet& subnet : routes.subnets) {
    // Loopback is left out of the list, so a PC with nothing else gets the sentence for having no
    // network.
    if (subnet.loopback) continue;
    if (!own.empty()) own += "、";
    own += fmt::format("{}/{}", FormatIPv4(subnet.address), subnet.prefixLength);
  }
  if (own.empty()) return fmt::format("本机没有连接任何网络(只有本机回环地址),无法到达 {}", unreachable);
  return fmt::format("本机地址 {} 与 {} 不在同一网段", own, unreachable);
}

std::uint64_t AddressesWithoutRoute(const net::RouteTable& routes, const protocol::AddressRange& range) {
  std::uint64_t count = 0;
  // The 64-bit offset can count past the last 32-bit address without wrapping. Each address costs
  // one route lookup, so the time grows with the range.
  for (std::uint64_t offset = 0; offset < range.Count(); ++offset) {
    count += routes.KindOf(static_cast<std::uint32_t>(range.first + offset)) == net::RouteKind::None ? 1 : 0;
  }
  return count;
}

std::size_t RefuseTargetsWithoutRoute(const net::RouteTable& routes, std::vector<Target>& targets) {
  std::size_t refused = 0;
  for (Target& target : targets) {
    // A target that already has an error keeps its first reason and is not counted again.
    if (!target.error.empty()) continue;
    const std::optional<std::uint32_t> address = ParseIPv4Text(target.ip);
    if (!address || routes.KindOf(*address) != net::RouteKind::None) continue;
    // Starting from a fresh fault clears the fields of any other problem; error must be filled as
    // well, because it is what marks a target as bad.
    target.fault = TargetFault{};
    target.fault.problem = TargetProblem::NoRoute;
    target.fault.text = NoRouteWords(routes, target.ip);
    target.error = target.fault.text;
    ++refused;
  }
  return refused;
}

std::optional<std::string> RefuseJobWithoutRoute(const net::RouteTable& routes, std::vector<Target>& targets) {
  std::size_t good = 0;
  // Counted before the refusal below, which fills error in the targets it refuses.
  for (const Target& target : targets) good += target.error.empty() ? 1 : 0;
  // With 3 good targets and 2 refused, 2 < 3 lets the job go on without those two; with 3 refused,
  // the job is refused.
  if (good == 0 || RefuseTargetsWithoutRoute(routes, targets) < good) return std::nullopt;
  for (const Target& target : targets) {
    if (target.fault.problem == TargetProblem::NoRoute) return target.fault.text;
  }
  return std::nullopt;
}

net::RouteTable CurrentRoutes() { return protocol::ProcessNeighbourPacer().Routes(); }
