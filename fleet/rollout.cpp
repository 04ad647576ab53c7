// The roll-out: canary, the rest with a bounded number in flight, then the wait for terminals to come back.
#include "rollout.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "command_catalogue.h"
#include "command_channel.h"
#include "door_params.h"
#include "door_rules.h"
#include "job_runner.h"
#include "probe_engine.h"
#include "short_exchanges.h"
#include "target_validation.h"

using protocol::ConnectFate;
using protocol::ExchangeOutcome;
using protocol::kResultOk;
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

// The address text set-address sends the target, as the protocol takes it.
std::u16string AddressUnitsOf(const Target& target) {
  const std::string text = AddressTextOf(target);
  return std::u16string(text.begin(), text.end());  // digits only, checked with the target
}

// The job's input as one target takes it: set-address sends each terminal its own address text.
OperationInput InputFor(Operation operation, const Target& target, const OperationInput& input) {
  OperationInput own = input;
  if (operation == Operation::SetAddress) own.addressText = AddressUnitsOf(target);
  return own;
}

// Fills the row of a finished exchange: its code, status and the dialog's words, or what this side knows
// beyond the code (no socket here, the total deadline reached).
void FinishResult(TargetResult& result, Operation operation, const Attempt& attempt, bool localFailure,
                  bool deadlineReached, std::chrono::milliseconds exchangeTimeout) {
  result.finished = std::chrono::system_clock::now();
  result.code = attempt.code;
  result.door = attempt.door;
  result.status = attempt.code == 0 ? TargetStatus::Succeeded : TargetStatus::Failed;
  if (attempt.door) {
    result.message = DescribeDoorParams(*attempt.door);
  } else if (localFailure && attempt.code != 0) {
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

void MarkSkipped(std::vector<TargetResult>& results, const std::vector<std::size_t>& indexes, std::size_t from,
                 SkipReason why, std::size_t haltedAfter = 0) {
  const auto now = std::chrono::system_clock::now();
  for (std::size_t k = from; k < indexes.size(); ++k) {
    TargetResult& result = results[indexes[k]];
    result.status = TargetStatus::Skipped;
    result.skip = why;
    result.haltedAfter = haltedAfter;
    result.message = SkipText(why, haltedAfter);
    result.finished = now;
  }
}

bool JournalFailed(const RolloutPolicy& policy) {
  return policy.journalFailed != nullptr && policy.journalFailed->Requested();
}

// A stop by request or because the journal failed: nothing new starts either way.
bool StopRequested(const RolloutPolicy& policy) {
  return (policy.stop != nullptr && policy.stop->Requested()) || JournalFailed(policy);
}

// Whether the wait for terminals takes up this row: done now, or done earlier without being seen back.
bool AwaitsReturn(const TargetResult& result) {
  return result.status == TargetStatus::Succeeded && (!result.earlier || result.back != BackStatus::Back);
}

// Sleeps until when, waking early (every 100 ms at most) to see a stop request.
void SleepUntil(SteadyClock::time_point when, const RolloutPolicy& policy) {
  while (!StopRequested(policy)) {
    const SteadyClock::time_point now = SteadyClock::now();
    if (now >= when) return;
    std::this_thread::sleep_until(std::min(when, now + std::chrono::milliseconds(100)));
  }
}

std::chrono::milliseconds TimeoutFor(const RolloutPolicy& policy, const OperationInput& input) {
  return policy.exchangeTimeout.count() > 0 ? policy.exchangeTimeout : DefaultExchangeTimeout(input.fileSize);
}

// Verifies the succeeded terminals in rounds until each answers, the time runs out or a stop is requested.
void WaitForTerminals(std::vector<TargetResult>& results, const RolloutPolicy& policy, const RolloutEvents& events) {
  std::vector<std::size_t> pending;
  bool anyJustSent = false;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!AwaitsReturn(results[i])) continue;
    pending.push_back(i);
    anyJustSent = anyJustSent || !results[i].earlier;
  }
  const SteadyClock::time_point start = SteadyClock::now();
  const SteadyClock::time_point deadline = start + policy.waitBack;
  // Only a terminal sent its operation just now may still be going down; one done earlier is not.
  if (anyJustSent) SleepUntil(std::min(start + policy.backDelay, deadline), policy);
  const std::chrono::milliseconds timeout = TimeoutFor(policy, OperationInput{});
  while (!pending.empty() && SteadyClock::now() < deadline && !StopRequested(policy)) {
    const SteadyClock::time_point roundStart = SteadyClock::now();
    // The last round ends with the wait: a terminal not seen back by then is missing, not waited for longer.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - roundStart);
    std::vector<char> answered(pending.size(), 0);
    std::vector<ShortTarget> targets;
    for (const std::size_t index : pending) targets.push_back(ShortTarget{MakeDeviceTarget(results[index].target), {}});
    ShortRun run;
    run.command = ShortCommand::Verify;
    run.inFlight = policy.jobs;
    run.timing.totalMs = static_cast<std::int32_t>(std::min(timeout, left).count());
    run.mayStart = [&] { return !StopRequested(policy); };
    run.finished = [&](std::size_t k, const ExchangeOutcome& outcome) {
      if (outcome.code != kResultOk) return;
      TargetResult& result = results[pending[k]];
      answered[k] = 1;
      result.back = BackStatus::Back;
      result.backAfterSeconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
      if (events.backChecked) events.backChecked(pending[k], BackStatus::Back, result.backAfterSeconds);
    };
    RunShortCommand(run, targets);
    std::vector<std::size_t> still;
    for (std::size_t k = 0; k < pending.size(); ++k) {
      if (!answered[k]) still.push_back(pending[k]);
    }
    pending.swap(still);
    if (!pending.empty()) SleepUntil(std::min(roundStart + policy.pollInterval, deadline), policy);
  }
  // Interrupted: the ones not seen back are left unchecked rather than reported missing.
  if (StopRequested(policy)) return;
  for (const std::size_t index : pending) {
    results[index].back = BackStatus::Missing;
    results[index].backAfterSeconds = 0;
    if (events.backChecked) events.backChecked(index, BackStatus::Missing, 0);
  }
}

}  // namespace

std::chrono::milliseconds DefaultExchangeTimeout(std::int64_t payloadBytes) {
  // An exchange that stops moving ends by its own waits (3 s each); this total only ends a peer that keeps
  // bytes moving without end. 10 s covers the longest exchange of a healthy terminal without payload: connect,
  // header, the time record's 1 s pause and the reply, each within its 3 s. 32 KiB/s is a sixth of what each
  // of 64 transfers gets on a shared 100 Mbit/s link (about 195 KiB/s), so no transfer that keeps moving on a
  // building's LAN is cut: a 64 MiB image may take 34 minutes.
  constexpr std::int64_t kFloorMs = 10000;
  constexpr std::int64_t kSlowestBytesPerSecond = 32 * 1024;
  return std::chrono::milliseconds(kFloorMs + std::max<std::int64_t>(payloadBytes, 0) * 1000 / kSlowestBytesPerSecond);
}

namespace {

// The exchange of one target under the policy's total deadline, as the pool runs it; the result's message
// tells a failure on this computer (no socket) and a reached deadline from the terminal's own.
TargetResult RunOneTarget(Operation operation, const Target& target, const OperationInput& input,
                          std::chrono::milliseconds exchangeTimeout, const TransferProgress& progress) {
  TargetResult result;
  result.target = target;
  const OperationInput own = InputFor(operation, target, input);
  const SteadyClock::time_point begun = SteadyClock::now();
  const protocol::ExchangeBound bound = protocol::ExchangeBound::Within(exchangeTimeout);
  const Attempt attempt = PerformExchange(operation, MakeDeviceTarget(target), own, progress, bound);
  const bool deadlineReached = bound.Reached();
  result.seconds = std::chrono::duration<double>(SteadyClock::now() - begun).count();
  FinishResult(result, operation, attempt, attempt.localFailure, deadlineReached, exchangeTimeout);
  return result;
}

}  // namespace

std::vector<TargetResult> RunRollout(Operation operation, const std::vector<Target>& targets,
                                     const OperationInput& input, const RolloutPolicy& policy,
                                     const RolloutEvents& events,
                                     const std::vector<std::optional<TargetResult>>& earlier) {
  const protocol::ScopedTerminalPorts jobPorts(policy.ports);  // the engine's exchanges and the wait-back
  std::vector<TargetResult> results(targets.size());
  std::vector<std::size_t> good;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    results[i].target = targets[i];
    if (!targets[i].error.empty()) {
      results[i].status = TargetStatus::Refused;
      results[i].message = targets[i].error;  // its typed fault travels with results[i].target
      results[i].finished = std::chrono::system_clock::now();
    } else if (i < earlier.size() && earlier[i]) {
      results[i] = *earlier[i];
      results[i].target = targets[i];
      results[i].earlier = true;
    } else {
      good.push_back(i);
    }
  }

  const std::chrono::milliseconds timeout = TimeoutFor(policy, input);
  std::atomic<std::size_t> failures{0};
  auto runOne = [&](std::size_t k) {
    const protocol::ScopedTerminalPorts workerPorts(policy.ports);  // a worker thread of the pool
    const std::size_t index = good[k];
    if (events.started) events.started(index);
    if (JournalFailed(policy)) {  // its start could not be recorded: an exchange not recorded is not begun
      MarkSkipped(results, {index}, 0, SkipReason::JournalFailed);
      return;
    }
    TransferProgress progress;
    if (events.transferred) {
      progress = [&events, index](std::int64_t sent, std::int64_t total) { events.transferred(index, sent, total); };
    }
    TargetResult result = RunOneTarget(operation, results[index].target, input, timeout, progress);
    if (CountsAsFailure(result)) ++failures;
    results[index] = std::move(result);
    if (events.finished) events.finished(index, results[index]);
  };
  auto notStopped = [&] { return !StopRequested(policy); };

  // Runs good[first … first+count-1] while mayStart allows: a short exchange on the probe engine, uploads and
  // message-port exchanges on the pool. Returns how many started.
  const std::optional<ShortCommand> shortCommand = ShortCommandOf(operation);
  auto runSome = [&](std::size_t first, std::size_t count, const std::function<bool()>& mayStart) -> std::size_t {
    if (!shortCommand) {
      return RunJobs(count, PoolWorkers(policy.jobs), [&](std::size_t k) { runOne(first + k); }, mayStart);
    }
    std::vector<ShortTarget> shortTargets;
    shortTargets.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      const Target& target = results[good[first + k]].target;
      shortTargets.push_back(ShortTarget{MakeDeviceTarget(target), ShortPayloadOf(operation, InputFor(operation, target, input))});
    }
    std::vector<SteadyClock::time_point> begun(count);
    std::vector<char> unrecorded(count, 0);  // its start could not be written down: left alone
    ShortRun run;
    run.command = *shortCommand;
    run.inFlight = policy.jobs;
    run.timing.totalMs = static_cast<std::int32_t>(timeout.count());
    run.mayStart = mayStart;
    run.started = [&](std::size_t k) {
      begun[k] = SteadyClock::now();
      if (events.started) events.started(good[first + k]);
      // An exchange whose start is not in the journal is not sent: a resume could not tell it was.
      unrecorded[k] = JournalFailed(policy) ? 1 : 0;
      return unrecorded[k] == 0;
    };
    run.finished = [&](std::size_t k, const ExchangeOutcome& outcome) {
      const std::size_t index = good[first + k];
      if (unrecorded[k]) {
        MarkSkipped(results, {index}, 0, SkipReason::JournalFailed);
        return;
      }
      const auto elapsed = SteadyClock::now() - begun[k];
      const Attempt attempt = ShortAttemptOf(*shortCommand, outcome);
      TargetResult& result = results[index];
      result.seconds = std::chrono::duration<double>(elapsed).count();
      // This computer's own system refused the connect (no route, no socket or buffer): not the terminal's fault.
      const bool localFailure = outcome.localFailure;
      FinishResult(result, operation, attempt, localFailure, elapsed >= timeout, timeout);
      if (CountsAsFailure(result)) ++failures;
      if (events.finished) events.finished(index, result);
    };
    return RunShortCommand(run, shortTargets).started;
  };

  const std::size_t canary = std::min(policy.canary, good.size());
  std::size_t started = canary > 0 ? runSome(0, canary, notStopped) : 0;
  if (started == canary && !(canary > 0 && failures > 0)) {
    const std::size_t rest = good.size() - canary;
    auto mayStart = [&] { return notStopped() && (policy.haltAfter == 0 || failures < policy.haltAfter); };
    started += runSome(canary, rest, mayStart);
  }
  if (started < good.size()) {
    SkipReason why = SkipReason::HaltedAfter;
    if (JournalFailed(policy)) {
      why = SkipReason::JournalFailed;
    } else if (StopRequested(policy)) {
      why = SkipReason::Interrupted;
    } else if (canary > 0 && started == canary && failures > 0) {
      why = SkipReason::CanaryFailed;
    }
    MarkSkipped(results, good, started, why, why == SkipReason::HaltedAfter ? policy.haltAfter : 0);
  }

  if (policy.waitBack.count() > 0 && !StopRequested(policy)) WaitForTerminals(results, policy, events);
  return results;
}
