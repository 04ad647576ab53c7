// A single operation's job: the plan of that one step, run by the plan engine, its rows as the operation's.
#include "rollout.h"

#include <algorithm>

#include "plan_engine.h"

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

std::vector<TargetResult> RunRollout(Operation operation, const std::vector<Target>& targets,
                                     const OperationInput& input, const RolloutPolicy& policy,
                                     const RolloutEvents& events,
                                     const std::vector<std::optional<TargetResult>>& earlier) {
  JobPlan plan;
  plan.steps.push_back(PlanStep{Step::Verify, operation, &input, false, {}});
  plan.waitBack = policy.waitBack.count() > 0;

  std::vector<PlanResult> before(earlier.size());
  for (std::size_t i = 0; i < earlier.size(); ++i) {
    if (!earlier[i]) continue;
    before[i].steps.push_back(StepResult{Step::Verify, *earlier[i], false});
    before[i].back = earlier[i]->back;
    before[i].backAfterSeconds = earlier[i]->backAfterSeconds;
  }

  PlanEvents planEvents;
  if (events.started) planEvents.started = [&](std::size_t index, std::size_t) { events.started(index); };
  if (events.transferred) {
    planEvents.transferred = [&](std::size_t index, std::size_t, std::int64_t sent, std::int64_t total) {
      events.transferred(index, sent, total);
    };
  }
  if (events.finished) {
    planEvents.finished = [&](std::size_t index, std::size_t, const StepResult& step) { events.finished(index, step.result); };
  }
  planEvents.backChecked = events.backChecked;

  std::vector<PlanResult> ran = RunPlan(plan, targets, policy, planEvents, before);
  std::vector<TargetResult> results;
  results.reserve(ran.size());
  for (PlanResult& one : ran) {
    TargetResult result = std::move(one.steps.front().result);
    result.back = one.back;
    result.backAfterSeconds = one.backAfterSeconds;
    results.push_back(std::move(result));
  }
  return results;
}
