// A step's exchanges: each target's own input, its result row in the dialog's words, the failures that halt
// it, and the skip of what was not started.
#include "exchange_phase.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include <fmt/format.h>

#include "command_channel.h"
#include "door_rules.h"
#include "job_runner.h"
#include "probe_engine.h"
#include "short_exchanges.h"
#include "target_validation.h"

using protocol::ExchangeOutcome;
using protocol::RunShortCommand;
using protocol::ShortCommand;
using protocol::ShortRun;
using protocol::ShortTarget;

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kLocalError = "local error: this computer could not send (no socket, buffer or route)";

// Threads of the pool for uploads and message-port exchanges; short command-port exchanges run on the probe
// engine instead, where --jobs may go far higher at no cost in threads.
constexpr std::size_t kMaxPoolThreads = 1024;

// Each worker of the pool holds one socket at a time: no more of them than the open-file limit leaves room
// for, as on the probe engine, so that no exchange fails for want of a socket on this computer.
std::size_t PoolWorkers(std::size_t jobs) {
  return std::min({jobs, kMaxPoolThreads, protocol::MaxExchangesInFlight()});
}

// The job's input as one target takes it: set-address sends each terminal its own address text (digits
// only, checked with the target).
OperationInput InputFor(Operation operation, const Target& target, const OperationInput& input) {
  OperationInput own = input;
  if (operation == Operation::SetAddress) {
    const std::string text = AddressTextOf(target);
    own.addressText = std::u16string(text.begin(), text.end());
  }
  return own;
}

// Fills the row of a finished exchange: its code, status and the dialog's words, or what this side knows
// beyond the code (no socket here, the total deadline reached).
void FinishResult(TargetResult& result, Operation operation, const Attempt& attempt, bool deadlineReached,
                  std::chrono::milliseconds exchangeTimeout) {
  result.finished = std::chrono::system_clock::now();
  result.code = attempt.code;
  result.door = attempt.door;
  result.status = attempt.code == 0 ? TargetStatus::Succeeded : TargetStatus::Failed;
  if (attempt.door) {
    result.message = DescribeDoorParams(*attempt.door);
  } else if (attempt.localFailure && attempt.code != 0) {
    // This computer's own system refused the connect (no route, no socket or buffer): not the terminal's fault.
    result.message = std::string(kLocalError);
    result.cause = FailureCause::LocalError;
  } else {
    result.message = std::string(MessageFor(operation, attempt.code));
    if (attempt.code != 0 && deadlineReached) {
      result.cause = FailureCause::DeadlineReached;
      result.deadlineSeconds = static_cast<double>(exchangeTimeout.count()) / 1000.0;
      result.dialogWords = result.message;
      result.message += fmt::format(" (exchange deadline of {:.1f} s reached)", result.deadlineSeconds);
    }
  }
}

std::chrono::milliseconds TimeoutFor(const RolloutPolicy& policy, const OperationInput& input) {
  return policy.exchangeTimeout.count() > 0 ? policy.exchangeTimeout : DefaultExchangeTimeout(input.fileSize);
}

// The phase's shared state: the results, the failures so far, and the one way a result is finished.
class Phase {
 public:
  Phase(Operation operation, const std::vector<Target>& targets, const OperationInput& input,
        const RolloutPolicy& policy, std::size_t failureBudget, const PhaseEvents& events,
        const InputLists* lists = nullptr)
      : operation_(operation), targets_(targets), input_(input), policy_(policy), budget_(failureBudget),
        events_(events), lists_(lists), timeout_(TimeoutFor(policy, input)), results_(targets.size()) {
    for (std::size_t k = 0; k < targets.size(); ++k) results_[k].target = targets[k];
  }

  std::vector<TargetResult> Run() {
    const std::optional<ShortCommand> command = ShortCommandOf(operation_);
    std::size_t started = 0;
    if (lists_ != nullptr) {
      started = RunListsOnPool();
    } else {
      started = command ? RunShort(*command) : RunOnPool();
    }
    if (started < targets_.size()) {
      SkipReason why = SkipReason::HaltedAfter;
      if (policy_.JournalFailed()) {
        why = SkipReason::JournalFailed;
      } else if (policy_.StopRequested()) {
        why = SkipReason::Interrupted;
      }
      for (std::size_t k = started; k < targets_.size(); ++k) {
        MarkSkipped(results_[k], why, why == SkipReason::HaltedAfter ? budget_ : 0);
      }
    }
    return std::move(results_);
  }

 private:
  bool MayStart() const { return !policy_.StopRequested() && (budget_ == 0 || failures_ < budget_); }

  void Finished(std::size_t k, const Attempt& attempt, SteadyClock::duration elapsed, bool deadlineReached) {
    TargetResult& result = results_[k];
    result.seconds = std::chrono::duration<double>(elapsed).count();
    FinishResult(result, operation_, attempt, deadlineReached, timeout_);
    if (CountsAsFailure(result)) ++failures_;
    if (events_.finished) events_.finished(k, result);
  }

  // An exchange whose start is not in the journal is not sent: a resume could not tell it was.
  bool Recorded(std::size_t k) {
    if (events_.started) events_.started(k);
    if (!policy_.JournalFailed()) return true;
    MarkSkipped(results_[k], SkipReason::JournalFailed);
    return false;
  }

  std::size_t RunShort(ShortCommand command) {
    std::vector<ShortTarget> shortTargets;
    shortTargets.reserve(targets_.size());
    for (const Target& target : targets_) {
      shortTargets.push_back(ShortTarget{MakeDeviceTarget(target), ShortPayloadOf(operation_, InputFor(operation_, target, input_))});
    }
    std::vector<SteadyClock::time_point> begun(targets_.size());
    std::vector<char> unrecorded(targets_.size(), 0);
    ShortRun run;
    run.command = command;
    run.inFlight = policy_.jobs;
    run.timing.totalMs = static_cast<std::int32_t>(timeout_.count());
    run.mayStart = [this] { return MayStart(); };
    run.started = [&](std::size_t k) {
      begun[k] = SteadyClock::now();
      unrecorded[k] = Recorded(k) ? 0 : 1;
      return unrecorded[k] == 0;
    };
    run.finished = [&](std::size_t k, const ExchangeOutcome& outcome) {
      if (unrecorded[k]) return;  // skipped already
      const auto elapsed = SteadyClock::now() - begun[k];
      Finished(k, ShortAttemptOf(command, outcome), elapsed, elapsed >= timeout_);
    };
    return RunShortCommand(run, shortTargets).started;
  }

  std::size_t RunOnPool() {
    auto runOne = [this](std::size_t k) {
      const protocol::ScopedTerminalPorts workerPorts(policy_.ports);  // a worker thread of the pool
      if (!Recorded(k)) return;
      TransferProgress progress;
      if (events_.transferred) {
        progress = [this, k](std::int64_t sent, std::int64_t total) { events_.transferred(k, sent, total); };
      }
      const SteadyClock::time_point begun = SteadyClock::now();
      const protocol::ExchangeBound bound = protocol::ExchangeBound::Within(timeout_);
      const Attempt attempt =
          PerformExchange(operation_, MakeDeviceTarget(targets_[k]), InputFor(operation_, targets_[k], input_), progress, bound);
      Finished(k, attempt, SteadyClock::now() - begun, bound.Reached());
    };
    return RunJobs(targets_.size(), PoolWorkers(policy_.jobs), runOne, [this] { return MayStart(); });
  }

  // Each worker takes one terminal and sends its whole list, so no terminal ever has two exchanges at once.
  std::size_t RunListsOnPool() {
    auto runOne = [this](std::size_t k) {
      const protocol::ScopedTerminalPorts workerPorts(policy_.ports);
      if (!Recorded(k)) return;
      const std::size_t count = lists_->count(k);
      const protocol::DeviceTarget device = MakeDeviceTarget(targets_[k]);
      const SteadyClock::time_point begun = SteadyClock::now();
      std::optional<TargetResult> lost;  // the exchange after which the terminal was given up
      std::size_t failedInARow = 0;
      std::size_t item = 0;
      for (; item < count && !policy_.StopRequested(); ++item) {
        TargetResult one;
        one.target = targets_[k];
        const SteadyClock::time_point exchangeBegun = SteadyClock::now();
        const protocol::ExchangeBound bound = protocol::ExchangeBound::Within(timeout_);
        const Attempt attempt = PerformExchange(operation_, device, lists_->input(k, item), nullptr, bound);
        one.seconds = std::chrono::duration<double>(SteadyClock::now() - exchangeBegun).count();
        FinishResult(one, operation_, attempt, bound.Reached(), timeout_);
        if (events_.exchanged) events_.exchanged(k, item, one);
        failedInARow = one.status == TargetStatus::Succeeded ? 0 : failedInARow + 1;
        if (OutcomeOf(attempt.code) == Outcome::NoConnection || failedInARow >= kListGiveUpAfter) {
          lost = std::move(one);
          ++item;
          break;
        }
      }
      TargetResult& result = results_[k];
      if (lost) {
        result = std::move(*lost);
        result.seconds = std::chrono::duration<double>(SteadyClock::now() - begun).count();
      } else if (item < count) {
        MarkSkipped(result, policy_.JournalFailed() ? SkipReason::JournalFailed : SkipReason::Interrupted);
        return;
      } else {
        Attempt answered;  // every exchange of the list was answered
        FinishResult(result, operation_, answered, false, timeout_);
        result.seconds = std::chrono::duration<double>(SteadyClock::now() - begun).count();
      }
      if (CountsAsFailure(result)) ++failures_;
      if (events_.finished) events_.finished(k, result);
    };
    // No more threads than lists with something to send: a revoke's step of adds, empty everywhere, needs none
    // of the forty a step of deletes does.
    std::size_t sending = 0;
    for (std::size_t k = 0; k < targets_.size(); ++k) sending += lists_->count(k) > 0 ? 1 : 0;
    const std::size_t workers = std::max<std::size_t>(1, std::min(PoolWorkers(policy_.jobs), sending));
    return RunJobs(targets_.size(), workers, runOne, [this] { return MayStart(); });
  }

  const Operation operation_;
  const std::vector<Target>& targets_;
  const OperationInput& input_;
  const RolloutPolicy& policy_;
  const std::size_t budget_;
  const PhaseEvents& events_;
  const InputLists* lists_;  // a phase of lists; nullptr: one exchange per target with input_
  const std::chrono::milliseconds timeout_;
  std::vector<TargetResult> results_;
  std::atomic<std::size_t> failures_{0};
};

}  // namespace

void MarkSkipped(TargetResult& result, SkipReason why, std::size_t haltedAfter) {
  result.status = TargetStatus::Skipped;
  result.skip = why;
  result.haltedAfter = haltedAfter;
  result.message = SkipText(why, haltedAfter);
  result.finished = std::chrono::system_clock::now();
}

std::vector<TargetResult> RunPhase(Operation operation, const std::vector<Target>& targets, const OperationInput& input,
                                   const RolloutPolicy& policy, std::size_t failureBudget, const PhaseEvents& events) {
  return Phase(operation, targets, input, policy, failureBudget, events).Run();
}

std::vector<TargetResult> RunListPhase(Operation operation, const std::vector<Target>& targets,
                                       const InputLists& lists, const RolloutPolicy& policy,
                                       std::size_t failureBudget, const PhaseEvents& events) {
  static const OperationInput kEach;  // each exchange's input comes from the lists
  return Phase(operation, targets, kEach, policy, failureBudget, events, &lists).Run();
}
