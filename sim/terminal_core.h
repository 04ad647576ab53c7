// One terminal's state, fault plans and exchange record, shared by the threads that serve its two ports.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "exchange_log.h"
#include "simulated_terminal.h"

namespace sim {

class TerminalCore {
 public:
  // options.host names this terminal in its exchanges; log may be null. Ports are not used here.
  TerminalCore(const TerminalOptions& options, ExchangeLog* log, bool keepExchanges = true);

  const std::string& Host() const { return host_; }
  bool DiscardUploads() const { return discardUploads_; }
  std::uint32_t MaxPayloadBytes() const { return maxPayloadBytes_; }
  int RequestIdleMs() const { return requestIdleMs_; }
  int RequestDeadlineMs() const { return requestDeadlineMs_; }
  bool KeepsExchanges() const { return keepExchanges_; }

  void SetCommandFault(const FaultPlan& plan);
  void SetCommandFault(std::uint32_t command, const FaultPlan& plan);
  void SetMessageFault(const FaultPlan& plan);
  void SetMessageFault(std::uint32_t type, const FaultPlan& plan);
  FaultPlan CommandRunFault() const;
  FaultPlan MessageRunFault() const;
  // A plan drawn from the fault draw when it holds plans; else the plan of the command or message type, else
  // the per-run plan.
  FaultPlan CommandFaultFor(std::uint32_t command) const;
  FaultPlan MessageFaultFor(std::uint32_t type) const;
  // Whether an add of this card is answered without the success marker (TerminalOptions::refusedCards).
  bool RefusesCard(const std::u16string& card) const;

  TerminalState State() const;
  void SetState(const TerminalState& state);
  // Runs change(state) under the terminal's lock; change must not block.
  template <typename Change>
  void UpdateState(Change change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(state_);
  }

  // An exchange takes its place in the order when its reply is about to go out, so that the exchanges of a
  // client that goes on as soon as it has its reply are listed in the order it made them.
  // Enter takes such an exchange; Finish adds what the reply did (the bytes that went out, why not all),
  // logs it (the line formatted outside the lock) and counts it as ended.
  std::uint64_t Enter(Exchange exchange);
  void Finish(std::uint64_t id, std::vector<std::uint8_t> sent, std::string error);
  // An exchange that ended without a reply in progress: entered and finished at once.
  void Record(Exchange exchange);

  std::vector<Exchange> Exchanges() const;  // entered ones, finished or still replying
  std::size_t ExchangeCount() const;
  void ClearExchanges();  // forgets the finished ones
  // Waits until count exchanges have ended and their log lines are written.
  bool WaitForExchanges(std::size_t count, int timeoutMs) const;

 private:
  const std::string host_;
  const bool discardUploads_;
  const std::uint32_t maxPayloadBytes_;
  const int requestIdleMs_;
  const int requestDeadlineMs_;
  const bool keepExchanges_;
  ExchangeLog* const log_;

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  FaultPlan commandFault_;
  std::map<std::uint32_t, FaultPlan> commandFaults_;
  FaultPlan messageFault_;
  std::map<std::uint32_t, FaultPlan> messageFaults_;
  const std::vector<FaultPlan> drawPlans_;
  const std::set<std::u16string> refusedCards_;  // fixed for the terminal's life: read without the lock
  mutable std::mt19937_64 draws_;  // mt19937_64's sequence is fixed by the standard: the same on every platform
  TerminalState state_;
  struct Entry {
    std::uint64_t id;
    Exchange exchange;
    bool finished;
  };
  std::vector<Entry> exchanges_;  // in order of entry; without keeping, only those still replying
  std::uint64_t nextId_ = 0;
  std::size_t ended_ = 0;  // exchanges finished since the last ClearExchanges, kept or not
};

}  // namespace sim
