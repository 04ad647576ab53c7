// The pacer's accounting: places held while the system resolves, entries it may not free yet, and a request
// rate, per neighbour table.
#include "neighbour_pacer.h"

#include <algorithm>
#include <thread>

namespace protocol {

namespace {

using Clock = NeighbourPacer::Clock;
using std::chrono::milliseconds;

// Linux frees an entry for a new one only once no timer holds it (it is neither being resolved nor reachable)
// and it has not changed for 5 s, whether it resolved or failed (seen on a veth segment: failed entries
// taken as free any sooner overflow the table; reachable ones stay held until they turn stale, up to 1.5
// times the base reachable time). Half a second more for the clocks' difference.
constexpr milliseconds kKeptAfterChange{5500};
// The system's rules and routes are read again this often; the rules only while nothing is held, so that
// the entries read are other programs', not this process's own.
constexpr milliseconds kRereadAfter{5000};
// A share of the table left to the rest of the system: other programs' neighbours come and go meanwhile.
constexpr std::size_t kLeftToOthersDivisor = 8;
constexpr std::size_t kSmallestCapacity = 16;
// Beyond the system's own time for resolving an address: its last request's answer, and the word of it.
constexpr milliseconds kResolutionSlack{600};
// Resolutions may start in a burst of this much of a second's rate, so that a run starts at once.
constexpr double kBurstSeconds = 0.05;
// A thread waiting for a place looks again at least this often (a release is not signalled).
constexpr milliseconds kLongestSleep{20};
// The system's own count of busy entries is read again this often while connects start: it sees what this
// process's accounting cannot, other programs' neighbours.
constexpr milliseconds kBusyReadEvery{100};

std::string TableKey(const net::NeighbourRules& rules, const std::string& interfaceName) {
  return rules.perInterface ? interfaceName : std::string();
}

}  // namespace

void NeighbourPacer::RefreshLocked(Clock::time_point now) {
  if (forTests_ || (everRead_ && now - readAt_ < kRereadAfter)) return;
  if (!everRead_) busyEntries_ = [] { return net::BusyNeighbourEntries(); };
  routes_ = net::ReadRouteTable();
  readAt_ = now;
  bool idle = true;
  for (const auto& entry : tables_) idle = idle && entry.second.resolving == 0 && entry.second.lingering.empty();
  if (!everRead_ || idle) {
    rules_ = net::ReadNeighbourRules(std::string());
    tables_.clear();
  }
  everRead_ = true;
}

NeighbourPacer::Table& NeighbourPacer::TableOfLocked(const std::string& interfaceName) {
  const std::string key = TableKey(rules_, interfaceName);
  const auto found = tables_.find(key);
  if (found != tables_.end()) return found->second;
  const net::NeighbourRules rules = forTests_ || !rules_.perInterface ? rules_ : net::ReadNeighbourRules(interfaceName);
  Table table;
  const std::size_t leftToOthers = rules.tableLimit / kLeftToOthersDivisor;
  const std::size_t taken = rules.entriesNow + leftToOthers;
  table.capacity = rules.tableLimit > taken + kSmallestCapacity ? rules.tableLimit - taken : kSmallestCapacity;
  table.limit = rules.tableLimit > leftToOthers ? rules.tableLimit - leftToOthers : 0;
  table.requestsPerResolution = std::max(1, rules.requestsPerResolution);
  table.resolveTime =
      milliseconds(std::int64_t{table.requestsPerResolution} * std::max(1, rules.requestIntervalMs)) + kResolutionSlack;
  table.keptAfterAnswer = milliseconds(std::int64_t{std::max(0, rules.baseReachableMs)} * 3 / 2) + kKeptAfterChange;
  table.tokens = 1;
  return tables_.emplace(key, std::move(table)).first->second;
}

void NeighbourPacer::ExpireLocked(Table& table, Clock::time_point now) {
  while (!table.lingering.empty() && table.lingering.top() <= now) table.lingering.pop();
  const double perSecond = static_cast<double>(arpRate_) / table.requestsPerResolution;
  if (table.tokensAt != Clock::time_point{}) {
    table.tokens += std::chrono::duration<double>(now - table.tokensAt).count() * perSecond;
    table.tokens = std::min(table.tokens, std::max(1.0, perSecond * kBurstSeconds));
  }
  table.tokensAt = now;
}

NeighbourPacer::Admission NeighbourPacer::Admit(std::uint32_t hostOrder, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  RefreshLocked(now);
  Admission admission;
  std::string interfaceName;
  switch (routes_.KindOf(hostOrder, &interfaceName)) {
    case net::RouteKind::Loopback:
    case net::RouteKind::Gateway: return admission;
    case net::RouteKind::None:
      admission.route = Route::NoRoute;
      admission.admitted = false;
      return admission;
    case net::RouteKind::OnLink: break;
  }
  admission.route = Route::OnLink;
  Table& table = TableOfLocked(interfaceName);
  admission.resolveTime = table.resolveTime;
  const auto answered = answered_.find(hostOrder);
  if (answered != answered_.end()) {
    if (answered->second > now) return admission;  // its entry stands: nothing new to resolve
    answered_.erase(answered);
  }
  ExpireLocked(table, now);
  if (busyEntries_ && (table.busyReadAt == Clock::time_point{} || now - table.busyReadAt >= kBusyReadEvery)) {
    std::optional<net::NeighbourTableUse> use = busyEntries_();
    table.busy.reset();
    table.resolved.clear();
    if (use) {
      table.busy = use->busy;
      table.resolved.insert(use->resolved.begin(), use->resolved.end());
    }
    table.busyReadAt = now;
    table.admittedSinceRead = 0;
  }
  // Its entry stands (an earlier job's, or another program's): the connect needs no new one.
  if (table.resolved.count(hostOrder) != 0) return admission;
  // Where the system tells how many of its entries it cannot free, that count rules; elsewhere this process's
  // own account of what it started and what the system still keeps of it.
  const bool systemHasRoom = table.busy ? *table.busy + table.admittedSinceRead < table.limit
                                        : table.resolving + table.lingering.size() < table.capacity;
  const bool room = systemHasRoom;
  const bool rateAllows = table.tokens >= 1;
  if (room && rateAllows) {
    table.tokens -= 1;
    ++table.resolving;
    ++table.admittedSinceRead;
    interfaceOf_[hostOrder] = interfaceName;
    admission.holds = true;
    return admission;
  }
  admission.admitted = false;
  Clock::time_point retry = now + milliseconds(1);
  if (!rateAllows) {
    const double perSecond = static_cast<double>(arpRate_) / table.requestsPerResolution;
    retry = std::max(retry, now + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>((1 - table.tokens) / perSecond)));
  }
  if (!room) {
    // A resolving place frees at its release, which no clock foretells; a lingering one at its time.
    const Clock::time_point freed = table.lingering.empty() || table.resolving > 0 || !systemHasRoom
                                        ? now + kLongestSleep
                                        : table.lingering.top();
    retry = std::max(retry, std::min(freed, now + kLongestSleep));
  }
  admission.retryAt = retry;
  return admission;
}

NeighbourPacer::Admission NeighbourPacer::AdmitBy(std::uint32_t hostOrder, Clock::time_point deadline) {
  for (;;) {
    const Clock::time_point now = Clock::now();
    Admission admission = Admit(hostOrder, now);
    if (admission.admitted || admission.route == Route::NoRoute || now >= deadline) return admission;
    std::this_thread::sleep_until(std::min({admission.retryAt, deadline, now + kLongestSleep}));
  }
}

void NeighbourPacer::Release(std::uint32_t hostOrder, End end, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto held = interfaceOf_.find(hostOrder);
  if (held == interfaceOf_.end()) return;
  Table& table = TableOfLocked(held->second);
  interfaceOf_.erase(held);
  if (table.resolving > 0) --table.resolving;
  switch (end) {
    case End::Answered:
      table.lingering.push(now + table.keptAfterAnswer);
      answered_[hostOrder] = now + table.keptAfterAnswer;
      break;
    case End::Unreachable: table.lingering.push(now + kKeptAfterChange); break;
    case End::Unknown: table.lingering.push(now + table.resolveTime + table.keptAfterAnswer); break;
  }
  // Forget old answers now and then, so that a long run does not keep them all.
  if (answered_.size() > 4 * table.capacity + 1024) {
    for (auto it = answered_.begin(); it != answered_.end();) it = it->second <= now ? answered_.erase(it) : std::next(it);
  }
}

void NeighbourPacer::SetArpRequestsPerSecond(std::int32_t rate) {
  std::lock_guard<std::mutex> lock(mutex_);
  arpRate_ = std::clamp(rate, kMinArpRequestsPerSecond, kMaxArpRequestsPerSecond);
}

net::RouteTable NeighbourPacer::Routes() {
  std::lock_guard<std::mutex> lock(mutex_);
  RefreshLocked(Clock::now());
  return routes_;
}

void NeighbourPacer::UseForTests(const net::RouteTable& routes, const net::NeighbourRules& rules,
                                 std::function<std::optional<net::NeighbourTableUse>()> busyEntries) {
  std::lock_guard<std::mutex> lock(mutex_);
  forTests_ = true;
  busyEntries_ = std::move(busyEntries);
  everRead_ = true;
  routes_ = routes;
  rules_ = rules;
  tables_.clear();
  answered_.clear();
  interfaceOf_.clear();
}

NeighbourPacer::Figures NeighbourPacer::Now(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  Figures figures;
  for (auto& entry : tables_) {
    ExpireLocked(entry.second, now);
    figures.resolving += entry.second.resolving;
    figures.lingering += entry.second.lingering.size();
    figures.capacity += entry.second.capacity;
  }
  return figures;
}

NeighbourPacer& ProcessNeighbourPacer() {
  static NeighbourPacer pacer;
  return pacer;
}

}  // namespace protocol
