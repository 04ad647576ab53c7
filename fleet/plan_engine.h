// The one engine every job runs on: a plan of steps over many terminals, with a canary group, a halt after
// too many failures, a stop on request, earlier results kept, and a wait for terminals to come back. A
// single operation is a plan of one step; commissioning a building is a plan of several.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "commission_plan.h"
#include "exchange_phase.h"
#include "operations.h"
#include "rollout.h"
#include "target.h"
#include "target_result.h"

// One step of one terminal.
struct StepResult {
  Step step = Step::Verify;
  // As a single operation reports it: status, code, the dialog's words, why it did not run (a step after a
  // failed one: SkipReason::EarlierStepFailed). WaitBack: Succeeded once back, Failed when missing.
  TargetResult result;
  // Door: the terminal held the wanted parameters already; after the read nothing was sent.
  bool unchanged = false;
};

struct PlanStep {
  Step step = Step::Verify;  // how records name it (a plan of one operation is named by its operation)
  Operation operation = Operation::Verify;
  const OperationInput* input = nullptr;  // what it sends beyond each target's own (nullptr: nothing)
  // Door parameters: read first, and written only to terminals holding others (each target's own, wanted
  // in Target::door).
  bool readFirst = false;
  // A step of many exchanges per terminal (cards), when lists.count is set: terminal i's own inputs, each one
  // exchange of operation, sent in order one at a time (RunListPhase); input is then not used. The step fails
  // for a terminal only when it stops answering; each exchange's own outcome is told by PlanEvents::exchanged.
  InputLists lists;
};

struct JobPlan {
  std::vector<PlanStep> steps;  // in the order each terminal runs them
  // Then wait policy.waitBack for the terminals whose every step succeeded to answer again.
  bool waitBack = false;
};

// One terminal's run of the plan.
struct PlanResult {
  Target target;
  std::vector<StepResult> steps;  // one per step of the plan, in its order
  // Succeeded: every step; Failed: one failed (failedAt); InDoubt: an earlier run left a step in doubt;
  // Skipped: the job cut the plan short (stop, canary, halt-after, journal); Refused: the target itself.
  TargetStatus status = TargetStatus::Skipped;
  std::optional<std::size_t> failedAt;
  BackStatus back = BackStatus::NotChecked;
  double backAfterSeconds = 0;  // Back: seconds from the start of the wait
};

// Called from the worker threads (and the job's own thread), so they must be quick and thread-safe; none
// may throw. s: the step's position in the plan.
struct PlanEvents {
  // Before the step's exchange begins (a step that reads first: before its read). It is not begun when the
  // policy's journalFailed was requested meanwhile.
  std::function<void(std::size_t index, std::size_t s)> started;
  std::function<void(std::size_t index, std::size_t s, std::int64_t sent, std::int64_t total)> transferred;
  // After the step's exchange (one that reads first: after its write, or after the read when that left
  // nothing to do); not for steps refused, skipped or done earlier.
  std::function<void(std::size_t index, std::size_t s, const StepResult& result)> finished;
  // A step of lists (PlanStep::lists): each exchange of the terminal's list, before its next one begins.
  std::function<void(std::size_t index, std::size_t s, std::size_t item, const TargetResult& result)> exchanged;
  // The wait for terminals to come back decided about one: Back (seconds: from the start of the wait) or
  // Missing. Not for terminals left unchecked by a stop.
  std::function<void(std::size_t index, BackStatus back, double seconds)> backChecked;
};

// One result per target, in the targets' order; bad targets are refused and never contacted. Each terminal
// runs the steps in order, its first failed step skipping the rest; the terminals run a step at a time
// (every terminal still going does the step, then the next step begins), each step's exchange exactly its
// operation's. policy.canary and policy.haltAfter count terminals: the canary group runs its whole plan,
// wait included, first, and any of its terminals failing a step or missing in the wait skips the rest.
// earlier (empty, or one per target, each with the plan's steps): what an earlier run of the same job
// finished. A step that succeeded then, or is held in doubt, is not run again; a terminal continues at its
// first step not done, and one done but not seen back is waited for again.
std::vector<PlanResult> RunPlan(const JobPlan& plan, const std::vector<Target>& targets, const RolloutPolicy& policy,
                                const PlanEvents& events = {}, const std::vector<PlanResult>& earlier = {});
