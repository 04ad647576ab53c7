// The roll-out: canary, the rest with a bounded number in flight, then the wait for terminals to come back.
#include "rollout.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "command_catalogue.h"
#include "command_channel.h"
#include "job_runner.h"
#include "short_exchanges.h"
#include "target_validation.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Threads of the pool for uploads and message-port exchanges; short command-port exchanges run on the probe
// engine instead, where --jobs may go far higher at no cost in threads.
constexpr std::size_t kMaxPoolThreads = 1024;

// The operations that are one short command-port exchange, and their command on the engine.
std::optional<ShortCommand> ShortCommandOf(Operation operation) {
  // Scan shares Verify's exchange. An operation that ends in the default has no short command, and
  // RunRollout then takes it to the thread pool.
  switch (operation) {
    case Operation::Verify:
    case Operation::Scan: return ShortCommand::Verify;
    case Operation::SetAddress: return ShortCommand::SetAddress;
    case Operation::SyncTime: return ShortCommand::SyncTime;
    case Operation::EnableFtp: return ShortCommand::EnableFtp;
    case Operation::Reset: return ShortCommand::Reset;
    case Operation::Reboot: return ShortCommand::Reboot;
    case Operation::DoorGet: return ShortCommand::GetDoorParams;
    case Operation::DoorSet: return ShortCommand::SetDoorParams;
    default: return std::nullopt;
  }
}

// What one target is sent on the engine: exactly what Perform would hand the one-terminal function.
ShortTarget ShortTargetOf(Operation operation, const Target& target, const OperationInput& input) {
  // The payload stays empty except for the two operations below, which carry data of their own.
  ShortTarget shortTarget{MakeDeviceTarget(target), {}};
  if (operation == Operation::SetAddress) {
    const std::string text = ComposeAddressText(target);
    const std::u16string units(text.begin(), text.end());  // digits only, checked with the target
    shortTarget.payload = EncodeAddressText(units.c_str());
  } else if (operation == Operation::DoorSet) {
    const DoorParamsBytes record = EncodeDoorParams(input.door);
    shortTarget.payload.assign(record.begin(), record.end());
  }
  return shortTarget;
}

// Runs run(k) for k = 0 … count-1 as RunJobs does (in order, mayStart before each), with the exchange
// itself on the engine: started(k) before it, ended(k, outcome) after. Returns the number started.
std::size_t RunOnEngine(ShortCommand command, const std::vector<ShortTarget>& targets, std::size_t jobs,
                        const std::function<bool()>& mayStart, const std::function<void(std::size_t)>& started,
                        const std::function<void(std::size_t, const ExchangeOutcome&)>& ended) {
  ShortRun run;
  run.command = command;
  run.inFlight = jobs;
  run.mayStart = mayStart;
  run.started = started;
  run.finished = ended;
  // Targets start in order, so this count also tells the caller where the unstarted tail begins.
  return RunShortCommand(run, targets).started;
}

void MarkSkipped(std::vector<TargetResult>& results, const std::vector<std::size_t>& indexes, std::size_t from,
                 const std::string& why) {
  const auto now = std::chrono::system_clock::now();
  // from is a position in indexes, not in results: with indexes {0, 2, 5} and from 1, results 2
  // and 5 are marked. One timestamp serves them all.
  for (std::size_t k = from; k < indexes.size(); ++k) {
    TargetResult& result = results[indexes[k]];
    result.status = TargetStatus::Skipped;
    result.message = why;
    result.finished = now;
  }
}

void SleepUntil(SteadyClock::time_point when) {
  if (when > SteadyClock::now()) std::this_thread::sleep_until(when);
}

// Verifies the succeeded terminals in rounds until each answers or the time runs out.
void WaitForTerminals(std::vector<TargetResult>& results, const RolloutPolicy& policy) {
  // Holds indexes into results, so an answer found rounds later still lands on the right terminal.
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].status == TargetStatus::Succeeded) pending.push_back(i);
  }
  const SteadyClock::time_point start = SteadyClock::now();
  // The delay before the first round is part of waitBack. With waitBack 60 s and backDelay 90 s
  // the sleep ends at 60 s, no round runs and each pending terminal is marked missing.
  const SteadyClock::time_point deadline = start + policy.waitBack;
  SleepUntil(std::min(start + policy.backDelay, deadline));
  while (!pending.empty() && SteadyClock::now() < deadline) {
    const SteadyClock::time_point roundStart = SteadyClock::now();
    // One char per terminal rather than vector<bool>, whose packed bits would make writes for
    // neighbouring terminals touch the same memory if callbacks overlap.
    std::vector<char> answered(pending.size(), 0);
    std::vector<ShortTarget> targets;
    // Position k in targets matches position k in pending, and the callback relies on that;
    // pending may change only after the round has ended.
    for (const std::size_t index : pending) targets.push_back(ShortTarget{MakeDeviceTarget(results[index].target), {}});
    RunOnEngine(ShortCommand::Verify, targets, policy.jobs, nullptr, nullptr,
                [&](std::size_t k, const ExchangeOutcome& outcome) {
                  // Any other code leaves the terminal pending, to be asked again in the next
                  // round.
                  if (outcome.code != kResultOk) return;
                  TargetResult& result = results[pending[k]];
                  answered[k] = 1;
                  result.back = BackStatus::Back;
                  // Counted from the start of the wait, not from the end of this terminal's own
                  // exchange.
                  result.backAfterSeconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
                });
    std::vector<std::size_t> still;
    for (std::size_t k = 0; k < pending.size(); ++k) {
      if (!answered[k]) still.push_back(pending[k]);
    }
    pending.swap(still);
    // The interval runs from the start of the round: at 1000 ms, a round that took 700 ms is
    // followed by 300 ms of sleep, and one that took longer by none.
    if (!pending.empty()) SleepUntil(std::min(roundStart + policy.pollInterval, deadline));
  }
  // A round begun before the deadline is finished first, so a terminal answering in it still
  // counts as back.
  for (const std::size_t index : pending) results[index].back = BackStatus::Missing;
}

}  // namespace

// Bad targets are set aside first, then the canary group runs to its end, then the rest unless the
// canary failed, then the optional wait. Results are sized once at the start, so each callback
// writes to its own fixed slot.
std::vector<TargetResult> RunRollout(Operation operation, const std::vector<Target>& targets,
                                     const OperationInput& input, const RolloutPolicy& policy) {
  std::vector<TargetResult> results(targets.size());
  // Maps positions in the run to target indexes: of four targets with the second one bad, it holds
  // {0, 2, 3}.
  std::vector<std::size_t> good;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    results[i].target = targets[i];
    if (targets[i].error.empty()) {
      good.push_back(i);
    } else {
      results[i].status = TargetStatus::Refused;
      results[i].message = targets[i].error;
      results[i].finished = std::chrono::system_clock::now();
    }
  }

  // Counted across the canary and the rest, and atomic because exchanges can end on several
  // threads while mayStart reads it.
  std::atomic<std::size_t> failures{0};
  std::vector<SteadyClock::time_point> begun(targets.size());
  // Has to run before end for the same index, as end takes the duration from begun[index].
  auto begin = [&](std::size_t index) {
    if (input.progress != nullptr) input.progress->Started(index, results[index].target.ip);
    begun[index] = SteadyClock::now();
  };
  auto end = [&](std::size_t index, Attempt attempt) {
    TargetResult& result = results[index];
    result.seconds = std::chrono::duration<double>(SteadyClock::now() - begun[index]).count();
    result.finished = std::chrono::system_clock::now();
    result.code = attempt.code;
    result.message = std::move(attempt.message);
    result.door = attempt.door;
    // Only code 0 is a success; a failure is counted here and nowhere else, which is what the
    // canary check and the halt go by.
    result.status = attempt.code == 0 ? TargetStatus::Succeeded : TargetStatus::Failed;
    if (attempt.code != 0) ++failures;
    if (input.progress != nullptr) input.progress->Finished(index, attempt.code == 0);
  };

  // Runs good[first … first+count-1]: on the engine for a short exchange, on the pool otherwise.
  const std::optional<ShortCommand> shortCommand = ShortCommandOf(operation);
  // Inside, k counts from first, so good[first + k] leads back to the target. Returns how many
  // were started, always a prefix of the range.
  auto runSome = [&](std::size_t first, std::size_t count, const std::function<bool()>& mayStart) -> std::size_t {
    if (!shortCommand) {
      // Here each exchange occupies a thread, hence the cap: 5000 jobs become 1024 on the pool,
      // while the engine below gets the full 5000.
      return RunJobs(count, std::min(policy.jobs, kMaxPoolThreads), [&](std::size_t k) {
        const std::size_t index = good[first + k];
        begin(index);
        end(index, Perform(operation, results[index].target, input, index));
      }, mayStart);
    }
    std::vector<ShortTarget> shortTargets;
    shortTargets.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      shortTargets.push_back(ShortTargetOf(operation, results[good[first + k]].target, input));
    }
    // The callbacks hold first by reference, so the engine must make its last call before this
    // returns.
    return RunOnEngine(*shortCommand, shortTargets, policy.jobs, mayStart,
                       [&](std::size_t k) { begin(good[first + k]); },
                       [&](std::size_t k, const ExchangeOutcome& outcome) {
                         end(good[first + k], AttemptOf(operation, outcome.code, outcome.reply.data()));
                       });
  };

  // A canary of 5 with 3 good targets becomes 3, leaving a rest of 0.
  const std::size_t canary = std::min(policy.canary, good.size());
  // No start check is passed, so haltAfter does not cut the canary group short.
  if (canary > 0) runSome(0, canary, nullptr);
  if (canary > 0 && failures > 0) {
    MarkSkipped(results, good, canary, "skipped: the canary group failed");
  } else {
    const std::size_t rest = good.size() - canary;
    // Checked before each start only. With haltAfter 3 and 64 in flight, those already under way
    // still end and may take the failures past 3.
    auto mayStart = [&] { return policy.haltAfter == 0 || failures < policy.haltAfter; };
    const std::size_t started = runSome(canary, rest, mayStart);
    // With 10 good targets, a canary of 2 and 5 started after it, good[7] to good[9] are marked
    // skipped.
    if (started < rest) {
      MarkSkipped(results, good, canary + started,
                  "skipped: halted after " + std::to_string(policy.haltAfter) + " failures");
    }
  }

  // Also reached after a failed canary or a halt, since the terminals that did succeed may still
  // be restarting.
  if (policy.waitBack.count() > 0) WaitForTerminals(results, policy);
  return results;
}
