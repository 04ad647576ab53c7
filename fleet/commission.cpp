// Commissioning as a plan for the plan engine: its steps' operations and inputs, and its rows (the wait's
// among them) from the engine's.
#include "commission.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "operation_inputs.h"

using protocol::Expected;
using protocol::Failure;

namespace {

// Only Succeeded counts as done: a step that failed, was skipped or refused, or is in doubt is
// still to do.
bool Done(const StepResult& step) { return step.result.status == TargetStatus::Succeeded; }

// The engine's plan of a commission: every step but the wait, each with its operation and input.
JobPlan JobPlanOf(const Plan& plan, const CommissionInput& input) {
  // The steps take pointers into the caller's CommissionInput, so that input must stay alive and
  // in place for as long as this plan is used.
  JobPlan job;
  for (const Step step : plan.steps) {
    // The wait has no operation, so it becomes a flag; going on would dereference the empty
    // optional from OperationOf.
    if (step == Step::WaitBack) {
      job.waitBack = true;
      continue;
    }
    // The input pointer starts as null and is set below for the two steps that send a file; the
    // others send nothing from CommissionInput. The flag is true for the door step alone, the one
    // that reads before it writes.
    PlanStep planned{step, *OperationOf(step), nullptr, step == Step::Door, {}};
    if (step == Step::Network) planned.input = &input.network;
    if (step == Step::Software) planned.input = &input.software;
    job.steps.push_back(planned);
  }
  return job;
}

// The wait is the plan's last step (MakePlan keeps it there); the engine keeps it apart from the steps.
bool WaitsLast(const Plan& plan) { return !plan.steps.empty() && plan.steps.back() == Step::WaitBack; }

// The way back from CommissionResultOf, used to hand an earlier run to the engine. Only the
// target, the step rows and the wait's outcome are carried over; status and failedAt keep their
// defaults.
PlanResult EngineResultOf(const Plan& plan, const CommissionResult& result) {
  PlanResult engine;
  engine.target = result.target;
  engine.steps = result.steps;
  // The engine's rows match job.steps, which has no wait, so the wait's row must come off. An
  // earlier result without rows has nothing to remove.
  if (WaitsLast(plan) && !engine.steps.empty()) engine.steps.pop_back();
  engine.back = result.back;
  engine.backAfterSeconds = result.backAfterSeconds;
  return engine;
}

// The wait's row, from how the terminal's plan went: back or missing once its steps all succeeded, else
// skipped as the plan's end skipped its other steps.
TargetResult WaitRow(const PlanResult& result, bool stopped) {
  TargetResult wait;
  wait.target = result.target;
  wait.finished = std::chrono::system_clock::now();
  // A refused target is settled first, since none of its steps ran and its own error is the reason
  // to show.
  if (result.status == TargetStatus::Refused) {
    wait.status = TargetStatus::Refused;
    wait.message = result.target.error;
  } else if (result.back == BackStatus::Back) {
    wait.status = TargetStatus::Succeeded;
    wait.message = fmt::format("back after {:.1f} s", result.backAfterSeconds);
  } else if (result.back == BackStatus::Missing) {
    wait.status = TargetStatus::Failed;
    wait.message = "missing";
  } else if (result.failedAt) {
    // No wait was decided because a step failed: failedAt is the place of that step in the
    // engine's rows, and the wait's message names it.
    wait.status = TargetStatus::Skipped;
    wait.skip = SkipReason::EarlierStepFailed;
    wait.failedStep = result.steps[*result.failedAt].step;
    wait.message = SkipText(wait.skip, 0, wait.failedStep);
  } else {
    // Otherwise the first skipped step tells why the plan was cut short, and the wait takes over
    // its reason and its haltedAfter.
    const auto cut = std::find_if(result.steps.begin(), result.steps.end(), [](const StepResult& step) {
      return step.result.status == TargetStatus::Skipped;
    });
    wait.status = TargetStatus::Skipped;
    if (cut != result.steps.end()) {
      wait.skip = cut->result.skip;
      wait.haltedAfter = cut->result.haltedAfter;
    } else {
      // No step failed or was skipped, yet the wait came to no decision. A requested stop explains
      // that; without one the wait counts as not run.
      wait.skip = stopped ? SkipReason::Interrupted : SkipReason::NotRun;
    }
    wait.message = SkipText(wait.skip, wait.haltedAfter);
  }
  return wait;
}

// Turns the engine's result into the commission's: the failed place becomes a Step, and the wait's
// row is put back at the end, so the rows again match plan.steps one for one.
CommissionResult CommissionResultOf(const Plan& plan, PlanResult engine, bool stopped) {
  CommissionResult result;
  result.target = engine.target;
  result.status = engine.status;
  result.back = engine.back;
  result.backAfterSeconds = engine.backAfterSeconds;
  if (engine.failedAt) result.failedStep = engine.steps[*engine.failedAt].step;
  // Must come before engine.steps is moved from below, as WaitRow reads those rows. It is built
  // for a plan without a wait too and then dropped.
  TargetResult wait = WaitRow(engine, stopped);
  result.steps = std::move(engine.steps);
  if (WaitsLast(plan)) result.steps.push_back(StepResult{Step::WaitBack, std::move(wait), false});
  return result;
}

}  // namespace

Expected<void> PrepareCommissionInput(const Plan& plan, const std::string& softwarePath, const std::string& networkPath,
                                      CommissionInput& input) {
  // The network file is handled first, so when both files are bad its fault is the one reported.
  const std::pair<Step, const std::string*> pushes[] = {{Step::Network, &networkPath}, {Step::Software, &softwarePath}};
  for (const auto& [step, path] : pushes) {
    // A path given for a step the plan doesn't have is ignored and its file isn't read.
    if (!plan.Has(step)) continue;
    if (path->empty()) {
      return Failure{fmt::format("the step {} sends a file: give --{} FILE", StepName(step), StepName(step))};
    }
    InputTexts texts;
    texts.file = *path;
    const bool network = step == Step::Network;
    // The input and the bytes behind it go into the same CommissionInput, each push into its own
    // pair, so neither file overwrites the other.
    const Expected<void> loaded = PrepareInput(*OperationOf(step), texts, network ? input.network : input.software,
                                               network ? input.networkFile : input.softwareFile);
    if (!loaded) return loaded;
  }
  return {};
}

// Gives the wait a row as well, so the result has one row per plan step from the start. A good
// target's rows say not run; a refused one's carry the target's error.
CommissionResult FreshCommissionResult(const Plan& plan, const Target& target) {
  CommissionResult result;
  result.target = target;
  const bool refused = !target.error.empty();
  result.status = refused ? TargetStatus::Refused : TargetStatus::Skipped;
  // Taken once, so all rows of the terminal bear the same time.
  const auto now = std::chrono::system_clock::now();
  for (const Step step : plan.steps) {
    StepResult entry;
    entry.step = step;
    entry.result.target = target;
    entry.result.status = refused ? TargetStatus::Refused : TargetStatus::Skipped;
    entry.result.skip = refused ? SkipReason::None : SkipReason::NotRun;
    entry.result.message = refused ? target.error : SkipText(SkipReason::NotRun, 0);
    entry.result.finished = now;
    result.steps.push_back(std::move(entry));
  }
  return result;
}

std::optional<Step> FirstUnfinishedStep(const Plan& plan, const CommissionResult& result) {
  for (std::size_t s = 0; s < plan.steps.size() && s < result.steps.size(); ++s) {
    // The wait is judged by result.back and not by its row: a terminal that went missing or was
    // not checked makes a retry begin at the wait.
    if (plan.steps[s] == Step::WaitBack) {
      if (result.back != BackStatus::Back) return Step::WaitBack;
      continue;
    }
    if (!Done(result.steps[s])) return plan.steps[s];
  }
  return std::nullopt;
}

std::vector<CommissionResult> RunCommission(const Plan& plan, const std::vector<Target>& targets,
                                            const CommissionInput& input, const RolloutPolicy& policy,
                                            const CommissionEvents& events,
                                            const std::vector<CommissionResult>& earlier) {
  // The event handlers below look steps up in this plan through references, so it has to outlive
  // RunPlan.
  const JobPlan job = JobPlanOf(plan, input);
  std::vector<PlanResult> before;
  before.reserve(earlier.size());
  for (const CommissionResult& result : earlier) before.push_back(EngineResultOf(plan, result));
  // The engine reports a step by its place in job.steps, while the caller's events expect the Step
  // itself.
  auto stepAt = [&job](std::size_t s) { return job.steps[s].step; };
  PlanEvents planEvents;
  // A handler is set only where the caller gave one; wrapping an empty function would make the
  // engine's call throw std::bad_function_call from a worker thread.
  if (events.started) planEvents.started = [&](std::size_t index, std::size_t s) { events.started(index, stepAt(s)); };
  if (events.transferred) {
    planEvents.transferred = [&](std::size_t index, std::size_t s, std::int64_t sent, std::int64_t total) {
      events.transferred(index, stepAt(s), sent, total);
    };
  }
  if (events.finished) {
    // The place is dropped because the StepResult already names its step.
    planEvents.finished = [&](std::size_t index, std::size_t, const StepResult& step) { events.finished(index, step); };
  }
  planEvents.backChecked = events.backChecked;
  std::vector<PlanResult> ran = RunPlan(job, targets, policy, planEvents, before);
  std::vector<CommissionResult> results;
  results.reserve(ran.size());
  // The stop is asked for after the run has ended; it only decides between Interrupted and NotRun
  // for a wait that no step explains.
  for (PlanResult& one : ran) results.push_back(CommissionResultOf(plan, std::move(one), policy.StopRequested()));
  return results;
}

RunSummary SummarizeCommission(const std::vector<CommissionResult>& results) {
  RunSummary summary;
  // Each terminal counts once, by its overall status and its wait, however many steps it had.
  for (const CommissionResult& result : results) Tally(summary, result.status, result.back);
  return summary;
}

std::string StepOutcomeText(const StepResult& step) {
  const TargetResult& result = step.result;
  const std::string code = result.code ? fmt::format(" ({})", *result.code) : std::string();
  const std::string earlier = result.earlier ? ", earlier" : "";
  // The wait's message from WaitRow is already the full wording, such as "back after 3.2 s" or
  // "missing"; the switch would replace it with "ok" or "failed".
  if (step.step == Step::WaitBack && result.status != TargetStatus::Skipped) return result.message;
  switch (result.status) {
    // An unchanged door step taken from an earlier run with code 0 gives "unchanged (0), earlier".
    case TargetStatus::Succeeded: return (step.unchanged ? "unchanged" : "ok") + code + earlier;
    case TargetStatus::Failed: return "failed" + code;
    case TargetStatus::Skipped: return result.message;
    case TargetStatus::Refused: return "refused";
    case TargetStatus::InDoubt: return "in doubt";
  }
  return std::string();
}
