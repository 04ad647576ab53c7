// The commissioning engine: a phase per step over the terminals still going, each phase a roll-out of the
// step's single operation, so that every exchange is that operation's and runs at the engine's pace.
#include "commission.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "door_rules.h"
#include "operation_inputs.h"

using protocol::Expected;
using protocol::Failure;

namespace {

using SteadyClock = std::chrono::steady_clock;

bool StopRequested(const RolloutPolicy& policy) {
  return (policy.stop != nullptr && policy.stop->Requested()) ||
         (policy.journalFailed != nullptr && policy.journalFailed->Requested());
}

bool Done(const StepResult& step) { return step.result.status == TargetStatus::Succeeded; }

// The run of one job: the results, and which terminals are still going through their plans.
class CommissionRun {
 public:
  CommissionRun(const Plan& plan, const std::vector<Target>& targets, const CommissionInput& input,
                const RolloutPolicy& policy, const CommissionEvents& events)
      : plan_(plan), input_(input), policy_(policy), events_(events), results_(targets.size()),
        going_(targets.size(), 0) {
    for (std::size_t i = 0; i < targets.size(); ++i) results_[i] = FreshCommissionResult(plan, targets[i]);
  }

  // Takes what an earlier run finished; the targets with work left are returned, in order.
  std::vector<std::size_t> TakeEarlier(const std::vector<CommissionResult>& earlier) {
    std::vector<std::size_t> work;
    for (std::size_t i = 0; i < results_.size(); ++i) {
      CommissionResult& result = results_[i];
      if (result.status == TargetStatus::Refused) continue;
      if (i < earlier.size() && earlier[i].steps.size() == result.steps.size()) {
        for (std::size_t s = 0; s < result.steps.size(); ++s) {
          if (!Done(earlier[i].steps[s]) || plan_.steps[s] == Step::WaitBack) continue;
          result.steps[s] = earlier[i].steps[s];
          result.steps[s].result.target = result.target;
          result.steps[s].result.earlier = true;
        }
        result.back = earlier[i].back;
        result.backAfterSeconds = earlier[i].backAfterSeconds;
      }
      if (FirstUnfinishedStep(plan_, result)) work.push_back(i);
    }
    return work;
  }

  // Every step of the group's plans but the wait, a phase per step.
  void RunSteps(const std::vector<std::size_t>& group) {
    for (const std::size_t i : group) going_[i] = 1;
    for (std::size_t s = 0; s < plan_.steps.size(); ++s) {
      const Step step = plan_.steps[s];
      if (step == Step::WaitBack) continue;
      std::vector<std::size_t> members;
      for (const std::size_t i : group) {
        if (going_[i] && !Done(results_[i].steps[s])) members.push_back(i);
      }
      if (members.empty()) continue;
      if (HaltReached()) {
        EndPlans(members, s, SkipReason::HaltedAfter);
        continue;
      }
      if (step == Step::Door) {
        RunDoorStep(members, s);
      } else {
        RunStep(members, s, *OperationOf(step), step == Step::Network ? input_.network : input_.software);
      }
    }
    for (const std::size_t i : group) going_[i] = 0;
  }

  // The wait for the group's terminals whose pushes all went through.
  void WaitBack(const std::vector<std::size_t>& group) {
    const std::optional<std::size_t> at = plan_.PositionOf(Step::WaitBack);
    if (!at) return;
    std::vector<std::size_t> waiting;
    bool anyJustPushed = false;
    for (const std::size_t i : group) {
      const CommissionResult& result = results_[i];
      const bool allDone = std::all_of(plan_.steps.begin(), plan_.steps.end(), [&](Step step) {
        return step == Step::WaitBack || Done(result.steps[*plan_.PositionOf(step)]);
      });
      if (!allDone || result.back == BackStatus::Back) continue;
      waiting.push_back(i);
      anyJustPushed = anyJustPushed || std::any_of(result.steps.begin(), result.steps.end(), [](const StepResult& step) {
                        return StepSendsFile(step.step) && !step.result.earlier;
                      });
    }
    if (waiting.empty() || policy_.waitBack.count() <= 0 || StopRequested(policy_)) return;
    // The roll-out waits for results it is given as earlier ones; a terminal just pushed may still be going
    // down, so the delay the roll-out keeps for its own pushes is kept here.
    if (anyJustPushed) SleepFor(std::min(policy_.backDelay, policy_.waitBack));
    std::vector<Target> targets;
    std::vector<std::optional<TargetResult>> earlier;
    for (const std::size_t i : waiting) {
      targets.push_back(results_[i].target);
      TargetResult done;
      done.target = results_[i].target;
      done.status = TargetStatus::Succeeded;
      done.back = results_[i].back;
      earlier.push_back(done);
    }
    RolloutPolicy policy = policy_;
    policy.canary = 0;
    policy.haltAfter = 0;
    policy.backDelay = std::chrono::milliseconds(0);
    RolloutEvents events;
    events.backChecked = [&](std::size_t k, BackStatus back, double seconds) {
      if (events_.backChecked) events_.backChecked(waiting[k], back, seconds);
    };
    const std::vector<TargetResult> waited = RunRollout(Operation::Verify, targets, OperationInput{}, policy, events, earlier);
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      CommissionResult& result = results_[waiting[k]];
      result.back = waited[k].back;
      result.backAfterSeconds = waited[k].backAfterSeconds;
    }
  }

  bool AnyFailed(const std::vector<std::size_t>& group) const {
    return std::any_of(group.begin(), group.end(), [&](std::size_t i) { return counted_[i] != 0; });
  }

  // The targets whose plans never began: skipped for why.
  void SkipAll(const std::vector<std::size_t>& group, SkipReason why) {
    for (const std::size_t i : group) {
      const std::optional<Step> first = FirstUnfinishedStep(plan_, results_[i]);
      if (first) EndPlan(i, *plan_.PositionOf(*first), why, first);
    }
  }

  std::vector<CommissionResult> Finish() {
    for (CommissionResult& result : results_) Conclude(result);
    return std::move(results_);
  }

  void PrepareCounts() { counted_.assign(results_.size(), 0); }

 private:
  bool HaltReached() const { return policy_.haltAfter > 0 && failures_ >= policy_.haltAfter; }

  // The roll-out of one phase: the step's operation over members, halting within what is left of the
  // job's budget of failures. The door step's write is told neither as a start (its read was) nor, for its
  // read, as a finish (the write or the decision to leave the door alone is).
  std::vector<TargetResult> Roll(const std::vector<std::size_t>& members, Step step, Operation operation,
                                 const OperationInput& input, bool reportStarted, bool reportFinished) {
    std::vector<Target> targets;
    targets.reserve(members.size());
    for (const std::size_t i : members) targets.push_back(results_[i].target);
    RolloutPolicy policy = policy_;
    policy.canary = 0;
    policy.waitBack = std::chrono::milliseconds(0);
    policy.haltAfter = policy_.haltAfter == 0 ? 0 : policy_.haltAfter - failures_;
    RolloutEvents events;
    if (reportStarted && events_.started) events.started = [&](std::size_t k) { events_.started(members[k], step); };
    if (events_.transferred) {
      events.transferred = [&](std::size_t k, std::int64_t sent, std::int64_t total) {
        events_.transferred(members[k], step, sent, total);
      };
    }
    if (reportFinished && events_.finished) {
      events.finished = [&](std::size_t k, const TargetResult& result) {
        StepResult done;
        done.step = step;
        done.result = result;
        events_.finished(members[k], done);
      };
    }
    return RunRollout(operation, targets, input, policy, events);
  }

  void RunStep(const std::vector<std::size_t>& members, std::size_t s, Operation operation, const OperationInput& input) {
    const std::vector<TargetResult> rolled = Roll(members, plan_.steps[s], operation, input, true, true);
    for (std::size_t k = 0; k < members.size(); ++k) Settle(members[k], s, rolled[k], false);
  }

  // Door: the parameters read first; only the terminals that differ are written, each group of equal
  // wanted parameters in one roll-out of its own.
  void RunDoorStep(const std::vector<std::size_t>& members, std::size_t s) {
    const std::vector<TargetResult> read = Roll(members, Step::Door, Operation::DoorGet, OperationInput{}, true, false);
    using Key = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
    std::map<Key, std::vector<std::size_t>> toWrite;
    for (std::size_t k = 0; k < members.size(); ++k) {
      const std::size_t i = members[k];
      const protocol::DoorParams wanted = results_[i].target.door.value_or(protocol::DoorParams{});
      const TargetResult& reading = read[k];
      if (reading.status != TargetStatus::Succeeded || !reading.door) {
        Settle(i, s, reading, false, true);
        continue;
      }
      if (SameDoorParams(*reading.door, wanted)) {
        TargetResult unchanged = reading;
        unchanged.message = "unchanged: " + DescribeDoorParams(*reading.door);
        Settle(i, s, unchanged, true, true);
        continue;
      }
      toWrite[Key{wanted.unlockDelay, wanted.unlockLevel, wanted.sensorDelay, wanted.sensorMode}].push_back(i);
    }
    for (const auto& [key, group] : toWrite) {
      if (HaltReached()) {
        EndPlans(group, s, SkipReason::HaltedAfter);
        continue;
      }
      OperationInput input;
      input.door = *results_[group.front()].target.door;
      const std::vector<TargetResult> written = Roll(group, Step::Door, Operation::DoorSet, input, false, true);
      for (std::size_t k = 0; k < group.size(); ++k) Settle(group[k], s, written[k], false);
    }
  }

  // A terminal's step is over: it goes on, or its plan ends here. tell: the events have not heard of it.
  void Settle(std::size_t i, std::size_t s, const TargetResult& result, bool unchanged, bool tell = false) {
    StepResult& step = results_[i].steps[s];
    step.result = result;
    step.unchanged = unchanged;
    if (tell && result.status != TargetStatus::Skipped && events_.finished) events_.finished(i, step);
    switch (result.status) {
      case TargetStatus::Succeeded: return;
      case TargetStatus::Failed:
        if (CountsAsFailure(result)) {
          ++failures_;
          counted_[i] = 1;
        }
        EndPlan(i, s + 1, SkipReason::EarlierStepFailed, plan_.steps[s]);
        return;
      case TargetStatus::Skipped:
      case TargetStatus::Refused:
      case TargetStatus::InDoubt: break;
    }
    if (result.skip == SkipReason::HaltedAfter) step.result.haltedAfter = policy_.haltAfter;
    step.result.message = SkipText(result.skip, step.result.haltedAfter);
    EndPlan(i, s + 1, result.skip);
  }

  void EndPlans(const std::vector<std::size_t>& members, std::size_t s, SkipReason why) {
    for (const std::size_t i : members) EndPlan(i, s, why);
  }

  // Steps from s on are skipped for why (a failed step: after it).
  void EndPlan(std::size_t i, std::size_t from, SkipReason why, std::optional<Step> failed = std::nullopt) {
    going_[i] = 0;
    const auto now = std::chrono::system_clock::now();
    for (std::size_t s = from; s < plan_.steps.size(); ++s) {
      StepResult& step = results_[i].steps[s];
      if (Done(step)) continue;
      TargetResult& result = step.result;
      result.status = TargetStatus::Skipped;
      result.skip = why;
      result.haltedAfter = why == SkipReason::HaltedAfter ? policy_.haltAfter : 0;
      if (failed && why == SkipReason::EarlierStepFailed) result.failedStep = *failed;
      result.message = SkipText(why, result.haltedAfter, result.failedStep);
      result.finished = now;
    }
  }

  // The overall status and the wait's row, once every phase is over.
  void Conclude(CommissionResult& result) const {
    if (result.status == TargetStatus::Refused) return;
    result.failedStep.reset();
    result.status = TargetStatus::Succeeded;
    for (const StepResult& step : result.steps) {
      if (step.step == Step::WaitBack) continue;
      if (step.result.status == TargetStatus::Failed) {
        result.status = TargetStatus::Failed;
        result.failedStep = step.step;
        break;
      }
      if (step.result.status != TargetStatus::Succeeded) result.status = TargetStatus::Skipped;
    }
    const std::optional<std::size_t> at = plan_.PositionOf(Step::WaitBack);
    if (!at) return;
    TargetResult& wait = result.steps[*at].result;
    if (result.back == BackStatus::Back) {
      wait.status = TargetStatus::Succeeded;
      wait.message = fmt::format("back after {:.1f} s", result.backAfterSeconds);
    } else if (result.back == BackStatus::Missing) {
      wait.status = TargetStatus::Failed;
      wait.message = "missing";
    } else if (wait.skip == SkipReason::NotRun || wait.skip == SkipReason::None) {  // its plan got this far
      wait.status = TargetStatus::Skipped;
      wait.skip = StopRequested(policy_) ? SkipReason::Interrupted : SkipReason::NotRun;
      wait.message = SkipText(wait.skip, 0);
    }
  }

  void SleepFor(std::chrono::milliseconds span) const {
    const SteadyClock::time_point until = SteadyClock::now() + span;
    while (!StopRequested(policy_)) {
      const SteadyClock::time_point now = SteadyClock::now();
      if (now >= until) return;
      std::this_thread::sleep_until(std::min(until, now + std::chrono::milliseconds(100)));
    }
  }

  const Plan& plan_;
  const CommissionInput& input_;
  const RolloutPolicy& policy_;
  const CommissionEvents& events_;
  std::vector<CommissionResult> results_;
  std::vector<char> going_;
  std::vector<char> counted_;  // the terminal failed, and counts for the canary and --halt-after
  std::size_t failures_ = 0;
};

}  // namespace

Expected<void> PrepareCommissionInput(const Plan& plan, const std::string& softwarePath, const std::string& networkPath,
                                      CommissionInput& input) {
  const std::pair<Step, const std::string*> pushes[] = {{Step::Network, &networkPath}, {Step::Software, &softwarePath}};
  for (const auto& [step, path] : pushes) {
    if (!plan.Has(step)) continue;
    if (path->empty()) {
      return Failure{fmt::format("the step {} sends a file: give --{} FILE", StepName(step), StepName(step))};
    }
    InputTexts texts;
    texts.file = *path;
    const bool network = step == Step::Network;
    const Expected<void> loaded = PrepareInput(*OperationOf(step), texts, network ? input.network : input.software,
                                               network ? input.networkFile : input.softwareFile);
    if (!loaded) return loaded;
  }
  return {};
}

CommissionResult FreshCommissionResult(const Plan& plan, const Target& target) {
  CommissionResult result;
  result.target = target;
  const bool refused = !target.error.empty();
  result.status = refused ? TargetStatus::Refused : TargetStatus::Skipped;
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
  CommissionRun run(plan, targets, input, policy, events);
  run.PrepareCounts();
  const std::vector<std::size_t> work = run.TakeEarlier(earlier);
  const std::size_t canary = std::min(policy.canary, work.size());
  const std::vector<std::size_t> canaryGroup(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(canary));
  const std::vector<std::size_t> rest(work.begin() + static_cast<std::ptrdiff_t>(canary), work.end());
  if (!canaryGroup.empty()) {
    run.RunSteps(canaryGroup);
    run.WaitBack(canaryGroup);
    if (run.AnyFailed(canaryGroup)) {
      run.SkipAll(rest, SkipReason::CanaryFailed);
      return run.Finish();
    }
  }
  run.RunSteps(rest);
  run.WaitBack(rest);
  return run.Finish();
}

RunSummary SummarizeCommission(const std::vector<CommissionResult>& results) {
  RunSummary summary;
  for (const CommissionResult& result : results) Tally(summary, result.status, result.back);
  return summary;
}

std::string StepOutcomeText(const StepResult& step) {
  const TargetResult& result = step.result;
  const std::string code = result.code ? fmt::format(" ({})", *result.code) : std::string();
  const std::string earlier = result.earlier ? ", earlier" : "";
  if (step.step == Step::WaitBack && result.status != TargetStatus::Skipped) return result.message;
  switch (result.status) {
    case TargetStatus::Succeeded: return (step.unchanged ? "unchanged" : "ok") + code + earlier;
    case TargetStatus::Failed: return "failed" + code;
    case TargetStatus::Skipped: return result.message;
    case TargetStatus::Refused: return "refused";
    case TargetStatus::InDoubt: return "in doubt";
  }
  return std::string();
}
