// Commissioning a building in one job: for every terminal the steps of a plan in their fixed order, the
// first failed step ending that terminal's plan, the terminals running side by side a step at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commission_plan.h"
#include "expected.h"
#include "operations.h"
#include "plan_engine.h"
#include "rollout.h"
#include "target.h"
#include "target_result.h"

// One terminal's commissioning.
struct CommissionResult {
  Target target;
  std::vector<StepResult> steps;  // one per step of the plan, in its order
  // Succeeded: every step but the wait; Failed: one failed (failedStep); Skipped: the job cut the plan
  // short (stop, canary, halt-after, journal); Refused: the target itself is bad.
  TargetStatus status = TargetStatus::Skipped;
  std::optional<Step> failedStep;
  BackStatus back = BackStatus::NotChecked;
  double backAfterSeconds = 0;  // Back: seconds from the start of the wait
};

// What the steps send beyond the targets: the files (read once, kept by the storage here; moving the whole
// keeps the inputs pointing at them, a copy would not). The door parameters and address come with each
// target (Target::door, Target::address).
struct CommissionInput {
  OperationInput software;
  OperationInput network;
  std::vector<std::uint8_t> softwareFile;
  std::vector<std::uint8_t> networkFile;
};

// Loads the files the plan's pushes need: why not (a push without its file named, a file that cannot be
// read), and then nothing is sent.
protocol::Expected<void> PrepareCommissionInput(const Plan& plan, const std::string& softwarePath,
                                                const std::string& networkPath, CommissionInput& input);

// Called from the worker threads (and the job's own thread), so they must be quick and thread-safe; none
// may throw.
struct CommissionEvents {
  // Before the step's exchange begins (for Door: before its read).
  std::function<void(std::size_t index, Step step)> started;
  std::function<void(std::size_t index, Step step, std::int64_t sent, std::int64_t total)> transferred;
  // After the step's exchange (for Door: after the write, or after the read when it left nothing to do);
  // not for steps refused, skipped or done earlier.
  std::function<void(std::size_t index, const StepResult& result)> finished;
  // The wait for terminals to come back decided about one (as RolloutEvents::backChecked).
  std::function<void(std::size_t index, BackStatus back, double seconds)> backChecked;
};

// The commission's plan run by the plan engine (plan_engine.h): its steps each with its operation and input,
// the door step reading first, the pushes followed by the wait. One result per target, in the targets'
// order. policy.waitBack is the plan's WaitBack (0: not run).
// earlier (empty, or one per target): what an earlier run of the same job finished; a step that succeeded
// then is not run again, and a terminal continues at FirstUnfinishedStep.
std::vector<CommissionResult> RunCommission(const Plan& plan, const std::vector<Target>& targets,
                                            const CommissionInput& input, const RolloutPolicy& policy,
                                            const CommissionEvents& events = {},
                                            const std::vector<CommissionResult>& earlier = {});

// The first step of the plan the result has not finished (a retry of the row starts there); nothing when
// every step is done.
std::optional<Step> FirstUnfinishedStep(const Plan& plan, const CommissionResult& result);

// An empty result for each target: every step of the plan still to do (refused targets: refused).
CommissionResult FreshCommissionResult(const Plan& plan, const Target& target);

// Counts over terminals, as a single operation's summary counts them.
RunSummary SummarizeCommission(const std::vector<CommissionResult>& results);

// halvanectl's words for a step's outcome: "ok (0)", "unchanged (0)", "failed (-1)",
// "skipped: step door failed", "back after 3.2 s", "missing", "refused".
std::string StepOutcomeText(const StepResult& step);
