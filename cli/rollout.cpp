// The roll-out: canary, the rest with a bounded number in flight, then the wait for terminals to come back.
#include "rollout.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "command_channel.h"
#include "job_runner.h"
#include "target_validation.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

void MarkSkipped(std::vector<TargetResult>& results, const std::vector<std::size_t>& indexes, std::size_t from,
                 const std::string& why) {
  const auto now = std::chrono::system_clock::now();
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
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].status == TargetStatus::Succeeded) pending.push_back(i);
  }
  const SteadyClock::time_point start = SteadyClock::now();
  const SteadyClock::time_point deadline = start + policy.waitBack;
  SleepUntil(std::min(start + policy.backDelay, deadline));
  while (!pending.empty() && SteadyClock::now() < deadline) {
    const SteadyClock::time_point roundStart = SteadyClock::now();
    std::vector<char> answered(pending.size(), 0);
    RunJobs(pending.size(), policy.jobs, [&](std::size_t k) {
      TargetResult& result = results[pending[k]];
      if (VerifyDevice(MakeDeviceTarget(result.target)) != kResultOk) return;
      answered[k] = 1;
      result.back = BackStatus::Back;
      result.backAfterSeconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    });
    std::vector<std::size_t> still;
    for (std::size_t k = 0; k < pending.size(); ++k) {
      if (!answered[k]) still.push_back(pending[k]);
    }
    pending.swap(still);
    if (!pending.empty()) SleepUntil(std::min(roundStart + policy.pollInterval, deadline));
  }
  for (const std::size_t index : pending) results[index].back = BackStatus::Missing;
}

}  // namespace

std::vector<TargetResult> RunRollout(Operation operation, const std::vector<Target>& targets,
                                     const OperationInput& input, const RolloutPolicy& policy) {
  std::vector<TargetResult> results(targets.size());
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

  std::atomic<std::size_t> failures{0};
  auto runOne = [&](std::size_t k) {
    const std::size_t index = good[k];
    TargetResult& result = results[index];
    if (input.progress != nullptr) input.progress->Started(index, result.target.ip);
    if (policy.events != nullptr && policy.events->started) policy.events->started(index);
    const SteadyClock::time_point begun = SteadyClock::now();
    Attempt attempt = Perform(operation, result.target, input, index);
    result.seconds = std::chrono::duration<double>(SteadyClock::now() - begun).count();
    result.finished = std::chrono::system_clock::now();
    result.code = attempt.code;
    result.message = std::move(attempt.message);
    result.door = attempt.door;
    result.status = attempt.code == 0 ? TargetStatus::Succeeded : TargetStatus::Failed;
    if (attempt.code != 0) ++failures;
    if (input.progress != nullptr) input.progress->Finished(index, attempt.code == 0);
    if (policy.events != nullptr && policy.events->finished) policy.events->finished(index, result);
  };
  auto stopRequested = [&] {
    return policy.events != nullptr && policy.events->stopRequested && policy.events->stopRequested();
  };

  const std::size_t canary = std::min(policy.canary, good.size());
  std::size_t canaryStarted = 0;
  if (canary > 0) canaryStarted = RunJobs(canary, policy.jobs, runOne, [&] { return !stopRequested(); });
  if (stopRequested()) {
    MarkSkipped(results, good, canaryStarted, "skipped: stopped");
  } else if (canary > 0 && failures > 0) {
    MarkSkipped(results, good, canary, "skipped: the canary group failed");
  } else {
    const std::size_t rest = good.size() - canary;
    auto mayStart = [&] {
      return (policy.haltAfter == 0 || failures < policy.haltAfter) && !stopRequested();
    };
    const std::size_t started = RunJobs(rest, policy.jobs, [&](std::size_t k) { runOne(canary + k); }, mayStart);
    if (started < rest && stopRequested()) {
      MarkSkipped(results, good, canary + started, "skipped: stopped");
    } else if (started < rest) {
      MarkSkipped(results, good, canary + started,
                  "skipped: halted after " + std::to_string(policy.haltAfter) + " failures");
    }
  }

  if (policy.waitBack.count() > 0 && !stopRequested()) WaitForTerminals(results, policy);
  return results;
}
