// The PC's own network on Linux: interfaces from getifaddrs, routes from /proc/net/route, the neighbour
// table's limits from /proc/sys/net/ipv4/neigh and its use from /proc/net/stat/arp_cache.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <fstream>
#include <sstream>

#include "local_network.h"

namespace net {

namespace {

std::optional<long long> ReadNumber(const std::string& path) {
  std::ifstream file(path);
  long long value = 0;
  if (!(file >> value)) return std::nullopt;
  return value;
}

// /proc/net/stat/arp_cache: a header line of names, then one line of hexadecimal counters per CPU; the
// entry count is the table's (the same on every line), the other counters add up over the lines.
std::optional<std::uint64_t> ArpCacheField(const std::string& name, bool sumOverLines) {
  std::ifstream file("/proc/net/stat/arp_cache");
  std::string header;
  if (!std::getline(file, header)) return std::nullopt;
  std::istringstream names(header);
  std::string word;
  std::size_t column = 0;
  bool found = false;
  while (names >> word) {
    if (word == name) {
      found = true;
      break;
    }
    ++column;
  }
  if (!found) return std::nullopt;
  std::uint64_t total = 0;
  bool any = false;
  for (std::string line; std::getline(file, line);) {
    std::istringstream values(line);
    std::string text;
    for (std::size_t k = 0; k <= column && values >> text; ++k) {
    }
    if (text.empty()) continue;
    const std::uint64_t value = std::stoull(text, nullptr, 16);
    any = true;
    if (!sumOverLines) return value;
    total += value;
  }
  return any ? std::optional<std::uint64_t>(total) : std::nullopt;
}

}  // namespace

RouteTable ReadRouteTable() {
  RouteTable table;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
      if ((entry->ifa_flags & IFF_UP) == 0 || entry->ifa_netmask == nullptr) continue;
      LocalSubnet subnet;
      subnet.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
      subnet.prefixLength = PrefixLengthOf(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr));
      subnet.interfaceName = entry->ifa_name;
      subnet.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
      table.subnets.push_back(subnet);
    }
    ::freeifaddrs(list);
  }
  // Iface Destination Gateway Flags RefCnt Use Metric Mask …, addresses in hexadecimal network order.
  std::ifstream routes("/proc/net/route");
  std::string line;
  if (!std::getline(routes, line)) return table;
  table.known = true;
  constexpr unsigned kRouteUp = 0x1;
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refCount, use, metric, mask;
    if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
    if ((std::stoul(flags, nullptr, 16) & kRouteUp) == 0) continue;
    RouteEntry entry;
    entry.destination = ntohl(static_cast<std::uint32_t>(std::stoul(destination, nullptr, 16)));
    entry.prefixLength = PrefixLengthOf(ntohl(static_cast<std::uint32_t>(std::stoul(mask, nullptr, 16))));
    entry.onLink = std::stoul(gateway, nullptr, 16) == 0;
    entry.interfaceName = name;
    table.routes.push_back(entry);
  }
  return table;
}

NeighbourRules ReadNeighbourRules(const std::string& interfaceName) {
  NeighbourRules rules;
  // The limits are the table's, readable only in the first network namespace; elsewhere the kernel's default.
  if (const auto limit = ReadNumber("/proc/sys/net/ipv4/neigh/default/gc_thresh3"); limit && *limit > 0) {
    rules.tableLimit = static_cast<std::size_t>(*limit);
  }
  if (const auto entries = ArpCacheField("entries", false)) rules.entriesNow = static_cast<std::size_t>(*entries);
  // How long an absent address is asked for is the interface's own setting, readable in every namespace.
  const std::string device = "/proc/sys/net/ipv4/neigh/" + (interfaceName.empty() ? "default" : interfaceName);
  if (const auto probes = ReadNumber(device + "/mcast_solicit"); probes && *probes > 0) {
    rules.requestsPerResolution = static_cast<std::int32_t>(*probes);
  }
  if (const auto interval = ReadNumber(device + "/retrans_time_ms"); interval && *interval > 0) {
    rules.requestIntervalMs = static_cast<std::int32_t>(*interval);
  }
  if (const auto reachable = ReadNumber(device + "/base_reachable_time_ms"); reachable && *reachable > 0) {
    rules.baseReachableMs = static_cast<std::int32_t>(*reachable);
  }
  return rules;
}

std::optional<std::uint64_t> NeighbourTableOverflows() { return ArpCacheField("table_fulls", true); }

}  // namespace net
