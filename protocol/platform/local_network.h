// What this PC's own network stack says about an address before anything is sent: its interfaces' subnets,
// whether an address is on one of them (reached by address resolution), routed, or not reachable at all, and
// how many neighbours the system can hold while it resolves them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net {

// One IPv4 address of an interface that is up, with its prefix (host byte order).
struct LocalSubnet {
  std::uint32_t address = 0;
  std::uint8_t prefixLength = 0;
  std::string interfaceName;
  bool loopback = false;
};

// How the system would send to an address.
enum class RouteKind : std::uint8_t {
  Loopback,   // 127.0.0.0/8 or an address of this PC: nothing to resolve
  OnLink,     // on a directly attached subnet: the system must resolve the address (ARP) before sending
  Gateway,    // through a router: the system resolves only the router
  None,       // no route: a connect fails at once and nothing is sent
};

// The routing table as far as it matters here, read once: longest prefix wins, as the system decides.
struct RouteEntry {
  std::uint32_t destination = 0;  // host byte order
  std::uint8_t prefixLength = 0;
  bool onLink = false;            // no gateway: the destination is reached directly on interfaceName
  std::string interfaceName;
};

struct RouteTable {
  bool known = false;  // false when the system could not be asked: every address then counts as routed
  std::vector<RouteEntry> routes;
  std::vector<LocalSubnet> subnets;
  // The route the system takes to hostOrder, and the interface for an on-link one.
  RouteKind KindOf(std::uint32_t hostOrder, std::string* interfaceName = nullptr) const;
};

// The prefix length of a netmask (host byte order): 255.255.240.0 is 20.
std::uint8_t PrefixLengthOf(std::uint32_t mask);

// Reads the interfaces and routes now (the process's own network namespace on Linux).
RouteTable ReadRouteTable();

// The system's rules for the neighbours it resolves, where it tells them; the documented defaults where not.
struct NeighbourRules {
  std::size_t tableLimit = 1024;   // entries the system keeps before it drops what needs one more
  std::size_t entriesNow = 0;      // entries held when read (other programs' neighbours), where known
  std::int32_t requestsPerResolution = 3;  // broadcast requests before an address counts as unreachable
  std::int32_t requestIntervalMs = 1000;   // between them
  // A resolved neighbour stays reachable (and its entry held) up to 1.5 times this after its last answer.
  std::int32_t baseReachableMs = 30000;
  bool perInterface = false;       // the limit holds per interface (Windows) rather than for the whole system
};
NeighbourRules ReadNeighbourRules(const std::string& interfaceName);

// Entries of the neighbour table that the system cannot free for a new one now: being resolved or probed,
// reachable (a timer holds them), or changed within the last 5 s (this network namespace's on Linux, over
// netlink; the neighbour cache on Windows). nullopt where the system does not tell.
struct NeighbourTableUse {
  std::size_t busy = 0;
  std::vector<std::uint32_t> resolved;  // host order: addresses with a valid entry, reached without a new one
};
std::optional<NeighbourTableUse> BusyNeighbourEntries();

// How often the system has dropped a packet for want of a neighbour entry since it started; nullopt where it
// does not say (Windows, or a Linux network namespace other than the first).
std::optional<std::uint64_t> NeighbourTableOverflows();

}  // namespace net
