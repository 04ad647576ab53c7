// The terminal's shared data: every access under one lock, exchanges appended in the order they end.
#include "terminal_core.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>

#include "command_header.h"

using protocol::CMD_UPGRADE_NETCFG;
using protocol::CMD_UPGRADE_SOFTWARE;

namespace sim {
namespace {

// What the log line needs: everything but an uploaded file's bytes, which it never shows.
Exchange LogCopy(const Exchange& exchange) {
  // An upload's payload can run to hundreds of megabytes, and Finish makes this copy while holding
  // the lock, so such exchanges are copied field by field without it. A field added to Exchange
  // must be added below too, or an upload's log line sees its default value.
  const bool upload = exchange.port == Port::Command &&
                      (exchange.code == CMD_UPGRADE_SOFTWARE || exchange.code == CMD_UPGRADE_NETCFG);
  if (!upload) return exchange;
  Exchange copy;
  copy.port = exchange.port;
  copy.host = exchange.host;
  copy.code = exchange.code;
  copy.typeCode = exchange.typeCode;
  copy.header = exchange.header;
  copy.length = exchange.length;
  copy.payloadBytes = exchange.payloadBytes;
  copy.payloadCrc32 = exchange.payloadCrc32;
  copy.reply = exchange.reply;
  copy.fault = exchange.fault;
  copy.complete = exchange.complete;
  copy.error = exchange.error;
  return copy;
}

// A plan entered for the code replaces the run plan as a whole, even when its fault is None: one
// command can stay healthy while the run plan spoils the others. Callers hold the core's lock,
// since the setters change these maps.
FaultPlan PlanFor(const std::map<std::uint32_t, FaultPlan>& plans, std::uint32_t code, const FaultPlan& runPlan) {
  const auto found = plans.find(code);
  return found != plans.end() ? found->second : runPlan;
}

// The draw's seed mixed with the terminal's address (FNV-1a), so that the terminals of a fleet draw apart.
std::uint64_t DrawSeed(std::uint64_t seed, const std::string& host) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : host) {
    // The cast keeps a negative char from being sign-extended, which would flip the upper 56 bits
    // of the hash and make the draws depend on the platform's char type.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return seed ^ hash;
}

}  // namespace

// The options are copied, so changing them afterwards has no effect here; the log is kept as a
// bare pointer and must outlive this object.
TerminalCore::TerminalCore(const TerminalOptions& options, ExchangeLog* log, bool keepExchanges)
    : host_(options.host),
      discardUploads_(options.discardUploads),
      maxPayloadBytes_(options.maxPayloadBytes),
      requestIdleMs_(options.requestIdleMs),
      requestDeadlineMs_(options.requestDeadlineMs),
      keepExchanges_(keepExchanges),
      log_(log),
      commandFault_(options.commandFault),
      commandFaults_(options.commandFaults),
      messageFault_(options.messageFault),
      messageFaults_(options.messageFaults),
      drawPlans_(options.faultDraw.plans),
      refusedCards_(options.refusedCards),
      draws_(DrawSeed(options.faultDraw.seed, options.host)) {}

void TerminalCore::SetCommandFault(const FaultPlan& plan) {
  std::lock_guard<std::mutex> lock(mutex_);
  commandFault_ = plan;
}

void TerminalCore::SetCommandFault(std::uint32_t command, const FaultPlan& plan) {
  std::lock_guard<std::mutex> lock(mutex_);
  commandFaults_[command] = plan;
}

void TerminalCore::SetMessageFault(const FaultPlan& plan) {
  std::lock_guard<std::mutex> lock(mutex_);
  messageFault_ = plan;
}

void TerminalCore::SetMessageFault(std::uint32_t type, const FaultPlan& plan) {
  std::lock_guard<std::mutex> lock(mutex_);
  messageFaults_[type] = plan;
}

FaultPlan TerminalCore::CommandRunFault() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commandFault_;
}

FaultPlan TerminalCore::MessageRunFault() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messageFault_;
}

FaultPlan TerminalCore::CommandFaultFor(std::uint32_t command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each call advances the generator, so asking twice for one exchange would shift every later
  // draw. With 4 plans, a drawn 11 picks index 3. The test for empty plans also prevents a modulo
  // by zero.
  if (!drawPlans_.empty()) return drawPlans_[draws_() % drawPlans_.size()];
  return PlanFor(commandFaults_, command, commandFault_);
}

FaultPlan TerminalCore::MessageFaultFor(std::uint32_t type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Uses the same generator as the command port, so the order in which exchanges on the two ports
  // ask decides which plan each one gets.
  if (!drawPlans_.empty()) return drawPlans_[draws_() % drawPlans_.size()];
  return PlanFor(messageFaults_, type, messageFault_);
}

bool TerminalCore::RefusesCard(const std::u16string& card) const { return refusedCards_.count(card) > 0; }

TerminalState TerminalCore::State() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

void TerminalCore::SetState(const TerminalState& state) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = state;
}

std::uint64_t TerminalCore::Enter(Exchange exchange) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids keep counting up even after ClearExchanges, so an id held by a reply in progress never
  // comes to mean another entry.
  const std::uint64_t id = nextId_++;
  exchanges_.push_back(Entry{id, std::move(exchange), false});
  return id;
}

void TerminalCore::Finish(std::uint64_t id, std::vector<std::uint8_t> sent, std::string error) {
  std::optional<Exchange> forLog;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked up by id, because other entries may have been added or erased since Enter. The search
    // runs from the back, where the newest entries are.
    const auto entry = std::find_if(exchanges_.rbegin(), exchanges_.rend(), [id](const Entry& e) { return e.id == id; });
    if (entry != exchanges_.rend()) {
      entry->exchange.reply = std::move(sent);
      entry->exchange.error = std::move(error);
      entry->finished = true;
      if (log_ != nullptr) forLog = LogCopy(entry->exchange);
      // A reverse iterator's base() points one element further on, so the step comes first: for
      // the entry at index 1, entry.base() is index 2 and next(entry).base() is index 1. The log
      // copy must be made before this erase.
      if (!keepExchanges_) exchanges_.erase(std::next(entry).base());
    }
  }
  // Formatted and queued outside the lock, so that a slow log never holds up the terminal; queued before the
  // exchange counts as ended, so that whoever waits for it also finds its line.
  if (forLog) log_->Write(*forLog);
  {
    // Counted under the lock, so a waiter cannot miss the change between testing ended_ and going
    // to sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    ++ended_;
  }
  recorded_.notify_all();
}

void TerminalCore::Record(Exchange exchange) {
  // Reply and error are copied out first, because Enter takes the exchange by move and Finish then
  // writes both back into the entry.
  const std::vector<std::uint8_t> sent = exchange.reply;
  std::string error = exchange.error;
  Finish(Enter(std::move(exchange)), sent, std::move(error));
}

std::vector<Exchange> TerminalCore::Exchanges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Exchange> snapshot;
  snapshot.reserve(exchanges_.size());
  for (const Entry& entry : exchanges_) snapshot.push_back(entry.exchange);
  return snapshot;
}

std::size_t TerminalCore::ExchangeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

void TerminalCore::ClearExchanges() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Entries still replying stay, so their Finish can find them. With 3 finished and 1 replying,
  // the count drops to 0 and becomes 1 when that reply ends.
  exchanges_.erase(std::remove_if(exchanges_.begin(), exchanges_.end(), [](const Entry& e) { return e.finished; }),
                   exchanges_.end());
  ended_ = 0;
}

bool TerminalCore::WaitForExchanges(std::size_t count, int timeoutMs) const {
  // A negative timeout counts as 0, which tests the present count without waiting. The one
  // deadline covers both waits below, so the log does not get a fresh timeout.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!recorded_.wait_until(lock, deadline, [this, count] { return ended_ >= count; })) return false;
  }
  // Reached with the lock released, so waiting for the log does not hold up the threads serving
  // the terminal.
  return log_ == nullptr || log_->WaitWritten(deadline);
}

}  // namespace sim
