// The PC's own network on Windows: interfaces from GetAdaptersAddresses, routes from GetIpForwardTable, and
// the neighbour cache's documented defaults (RFC 4861 rules since Vista; 256 entries per interface as
// `netsh interface ipv4 show global` reports them), since no documented call tells its limit.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

#include "local_network.h"

namespace net {

namespace {

// Takes a fresh snapshot of this PC's IPv4 subnets and routes, and of how many neighbour entries
// one interface holds, from the IP Helper tables. The subnets are collected before the routes
// because the route loop compares next hops with their addresses. Subnets, routes and the
// neighbour count name an interface by its index in decimal, so a name taken from one can be
// looked up in another. Addresses are turned into host order on the way in, and nothing is kept
// between calls.
constexpr std::size_t kNeighbourCachePerInterface = 256;

}  // namespace

RouteTable ReadRouteTable() {
  RouteTable table;
  // When the buffer is too small the call writes the size it needs here, and the next attempt
  // allocates that much. More than one retry is allowed because adapters can appear between two
  // calls.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    status = ::GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                    nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // A failure here does not end the read: the subnets stay empty and the routes are still tried.
  if (status == NO_ERROR) {
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
      if (adapter->OperStatus != IfOperStatusUp) continue;
      for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
        if (unicast->Address.lpSockaddr == nullptr || unicast->Address.lpSockaddr->sa_family != AF_INET) continue;
        LocalSubnet subnet;
        subnet.address = ntohl(reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr)->sin_addr.s_addr);
        subnet.prefixLength = unicast->OnLinkPrefixLength;
        subnet.interfaceName = std::to_string(adapter->IfIndex);
        subnet.loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        table.subnets.push_back(subnet);
      }
    }
  }
  ULONG routeSize = 0;
  // With no buffer, the insufficient-buffer error is the expected answer and carries the size. An
  // early return keeps the subnets found so far but never reaches the line that sets known.
  if (::GetIpForwardTable(nullptr, &routeSize, FALSE) != ERROR_INSUFFICIENT_BUFFER) return table;
  std::vector<unsigned char> routeBuffer(routeSize);
  auto* routes = reinterpret_cast<MIB_IPFORWARDTABLE*>(routeBuffer.data());
  if (::GetIpForwardTable(routes, &routeSize, FALSE) != NO_ERROR) return table;
  table.known = true;
  for (DWORD k = 0; k < routes->dwNumEntries; ++k) {
    const MIB_IPFORWARDROW& row = routes->table[k];
    RouteEntry entry;
    entry.destination = ntohl(row.dwForwardDest);
    entry.prefixLength = PrefixLengthOf(ntohl(row.dwForwardMask));
    const std::uint32_t nextHop = ntohl(row.dwForwardNextHop);
    // A direct route names the interface's own address (or none) as its next hop.
    bool ownAddress = false;
    for (const LocalSubnet& subnet : table.subnets) ownAddress = ownAddress || subnet.address == nextHop;
    entry.onLink = row.dwForwardType == MIB_IPROUTE_TYPE_DIRECT || nextHop == 0 || ownAddress;
    entry.interfaceName = std::to_string(row.dwForwardIfIndex);
    table.routes.push_back(entry);
  }
  return table;
}

NeighbourRules ReadNeighbourRules(const std::string& interfaceName) {
  NeighbourRules rules;
  // The limit is filled in before the first system call, so the early returns below still deliver
  // it.
  rules.tableLimit = kNeighbourCachePerInterface;
  rules.perInterface = true;
  ULONG size = 0;
  if (::GetIpNetTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER) return rules;
  std::vector<unsigned char> buffer(size);
  auto* neighbours = reinterpret_cast<MIB_IPNETTABLE*>(buffer.data());
  if (::GetIpNetTable(neighbours, &size, FALSE) != NO_ERROR) return rules;
  for (DWORD k = 0; k < neighbours->dwNumEntries; ++k) {
    // The system's table mixes the rows of different interfaces. The name must be the decimal
    // index ReadRouteTable writes, such as 12; other text matches no row.
    if (std::to_string(neighbours->table[k].dwIndex) == interfaceName) ++rules.entriesNow;
  }
  return rules;
}

std::optional<std::uint64_t> NeighbourTableOverflows() { return std::nullopt; }

std::optional<NeighbourTableUse> BusyNeighbourEntries() { return std::nullopt; }

}  // namespace net
