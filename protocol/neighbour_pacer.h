// Paces connects to addresses on the PC's own segments. Before its first SYN can leave, the system must
// resolve such an address (ARP) and hold a neighbour entry for it; it holds only so many, and past that it
// drops the SYN without a word, so a terminal that was there looks silent. Every connect of the process asks
// here first: the probe engine (scans and short commands) and the links of uploads and messages alike.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <queue>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/local_network.h"

namespace protocol {

// Address-resolution requests a second at most, the building's segment's share of this PC's work. Each is a
// broadcast that every terminal and switch port of the segment takes in: 1,000 a second stays below the 1 %
// of a 100 Mbit/s port's minimum-size frames (1,488 a second) at which switches' broadcast storm control
// commonly starts dropping, and is a trifle for a terminal. The scan's --arp-rate sets it.
inline constexpr std::int32_t kDefaultArpRequestsPerSecond = 1000;
inline constexpr std::int32_t kMinArpRequestsPerSecond = 10;
inline constexpr std::int32_t kMaxArpRequestsPerSecond = 10000;

class NeighbourPacer {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Route : std::uint8_t {
    Direct,   // loopback, an address of this PC, or through a router: nothing to pace
    OnLink,   // on a directly attached subnet: resolved by the system before the connect goes out
    NoRoute,  // the system has no route: do not connect, nothing would be sent
  };

  // What one connect may do now. An on-link connect that was admitted holds a place until Release.
  struct Admission {
    Route route = Route::Direct;
    bool admitted = true;                     // false: ask again at retryAt
    bool holds = false;                       // a place is held: Release it when the connect ends
    Clock::time_point retryAt{};
    // On-link: how long the system asks for an absent address before it says so, with room for its word.
    std::chrono::milliseconds resolveTime{0};
  };

  // How an admitted on-link connect ended, as far as its neighbour entry goes.
  enum class End : std::uint8_t {
    Answered,     // the far end answered (connected, or reset): the address is resolved
    Unreachable,  // the system gave up resolving: its entry is failed, and kept a while like any other
    Unknown,      // ended by this side (a bound, a local error): the system may still be resolving
  };

  NeighbourPacer() = default;
  NeighbourPacer(const NeighbourPacer&) = delete;
  NeighbourPacer& operator=(const NeighbourPacer&) = delete;

  // hostOrder: the address a connect is about to go to.
  Admission Admit(std::uint32_t hostOrder, Clock::time_point now = Clock::now());
  // Waits (sleeping in short steps) until the connect is admitted or the deadline passes; a pool thread's form.
  Admission AdmitBy(std::uint32_t hostOrder, Clock::time_point deadline);
  void Release(std::uint32_t hostOrder, End end, Clock::time_point now = Clock::now());

  void SetArpRequestsPerSecond(std::int32_t rate);
  // The routes as read at the last refresh (the scan names the PC's subnets in its refusals).
  net::RouteTable Routes();

  // For tests: the table as given, rules as given, the table's busy entries as busyEntries tells (none: not
  // told), and no reading of the system.
  void UseForTests(const net::RouteTable& routes, const net::NeighbourRules& rules,
                   std::function<std::optional<net::NeighbourTableUse>()> busyEntries = {});

  struct Figures {
    std::size_t resolving = 0;  // admitted on-link connects not yet released
    std::size_t lingering = 0;  // released entries the system may not free yet
    std::size_t capacity = 0;
  };
  Figures Now(Clock::time_point now = Clock::now());

 private:
  struct Table {  // one neighbour table: the system's, or an interface's (Windows)
    std::size_t capacity = 0;
    std::size_t resolving = 0;
    // When each released entry may be freed, earliest on top.
    std::priority_queue<Clock::time_point, std::vector<Clock::time_point>, std::greater<>> lingering;
    double tokens = 0;                        // resolutions the request rate allows now
    Clock::time_point tokensAt{};
    std::chrono::milliseconds resolveTime{3000};
    std::int32_t requestsPerResolution = 3;
    std::size_t limit = 0;  // the system's own limit, less the share left to others
    std::chrono::milliseconds keptAfterAnswer{50500};  // a resolved entry stays held: reachable, then 5 s
    // The system's count of entries it cannot free now, where it tells, and the starts admitted since.
    std::optional<std::size_t> busy;
    std::unordered_set<std::uint32_t> resolved;  // addresses whose entries stood at the last look
    Clock::time_point busyReadAt{};
    std::size_t admittedSinceRead = 0;
  };
  void RefreshLocked(Clock::time_point now);
  Table& TableOfLocked(const std::string& interfaceName);
  void ExpireLocked(Table& table, Clock::time_point now);

  std::mutex mutex_;
  bool forTests_ = false;
  Clock::time_point readAt_{};
  bool everRead_ = false;
  net::RouteTable routes_;
  net::NeighbourRules rules_;
  std::int32_t arpRate_ = kDefaultArpRequestsPerSecond;
  std::unordered_map<std::string, Table> tables_;
  // Addresses answered lately: their entries stand, a new connect to them needs no place.
  std::unordered_map<std::uint32_t, Clock::time_point> answered_;
  std::unordered_map<std::uint32_t, std::string> interfaceOf_;  // of admitted on-link addresses
  std::function<std::optional<net::NeighbourTableUse>()> busyEntries_;
};

// The process's one pacer: the neighbour table it paces is the system's, shared by every job of the process.
NeighbourPacer& ProcessNeighbourPacer();

}  // namespace protocol
