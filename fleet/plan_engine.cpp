// The engine: a phase per step over the terminals still going, each phase one operation's exchanges at the
// policy's pace, then the wait for the terminals that are done.
#include "plan_engine.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "door_rules.h"
#include "exchange_phase.h"
#include "terminal_ports.h"
#include "wait_back.h"

namespace {

// Nothing left to run for this step: it succeeded, or an earlier run left it in doubt and it is held.
bool Settled(const StepResult& step) {
  return step.result.status == TargetStatus::Succeeded || step.result.status == TargetStatus::InDoubt;
}

bool Succeeded(const StepResult& step) { return step.result.status == TargetStatus::Succeeded; }

class PlanRun {
 public:
  PlanRun(const JobPlan& plan, const std::vector<Target>& targets, const RolloutPolicy& policy, const PlanEvents& events)
      : plan_(plan), policy_(policy), events_(events), results_(targets.size()), going_(targets.size(), 0),
        failed_(targets.size(), 0) {
    const auto now = std::chrono::system_clock::now();
    for (std::size_t i = 0; i < targets.size(); ++i) {
      PlanResult& result = results_[i];
      result.target = targets[i];
      const bool refused = !targets[i].error.empty();
      result.status = refused ? TargetStatus::Refused : TargetStatus::Skipped;
      for (const PlanStep& planned : plan.steps) {
        StepResult step;
        step.step = planned.step;
        step.result.target = targets[i];
        step.result.status = refused ? TargetStatus::Refused : TargetStatus::Skipped;
        step.result.skip = refused ? SkipReason::None : SkipReason::NotRun;
        step.result.message = refused ? targets[i].error : SkipText(SkipReason::NotRun, 0);
        step.result.finished = now;
        result.steps.push_back(std::move(step));
      }
    }
  }

  // Takes what an earlier run finished. work: the targets with a step to run, in order; waitOnly: those whose
  // steps are all done but whose return was not seen.
  void TakeEarlier(const std::vector<PlanResult>& earlier, std::vector<std::size_t>& work, std::vector<std::size_t>& waitOnly) {
    for (std::size_t i = 0; i < results_.size(); ++i) {
      PlanResult& result = results_[i];
      if (result.status == TargetStatus::Refused) continue;
      if (i < earlier.size() && earlier[i].steps.size() == result.steps.size()) {
        for (std::size_t s = 0; s < result.steps.size(); ++s) {
          if (!Settled(earlier[i].steps[s])) continue;
          result.steps[s] = earlier[i].steps[s];
          result.steps[s].step = plan_.steps[s].step;
          result.steps[s].result.target = result.target;
          result.steps[s].result.earlier = true;
        }
        result.back = earlier[i].back;
        result.backAfterSeconds = earlier[i].backAfterSeconds;
      }
      const bool held = std::any_of(result.steps.begin(), result.steps.end(), [](const StepResult& step) {
        return step.result.status == TargetStatus::InDoubt;
      });
      if (held) continue;  // not run again, nor waited for, until the user asks
      if (!std::all_of(result.steps.begin(), result.steps.end(), Succeeded)) {
        work.push_back(i);
      } else if (plan_.waitBack && result.back != BackStatus::Back) {
        waitOnly.push_back(i);
      }
    }
  }

  // Every step of the group's plans, a phase per step.
  void RunSteps(const std::vector<std::size_t>& group) {
    for (const std::size_t i : group) going_[i] = 1;
    for (std::size_t s = 0; s < plan_.steps.size(); ++s) {
      std::vector<std::size_t> members;
      for (const std::size_t i : group) {
        if (going_[i] && !Settled(results_[i].steps[s])) members.push_back(i);
      }
      if (members.empty()) continue;
      if (HaltReached()) {
        EndPlans(members, s, SkipReason::HaltedAfter);
      } else if (plan_.steps[s].readFirst) {
        RunReadFirstStep(members, s);
      } else {
        const PlanStep& step = plan_.steps[s];
        const std::vector<TargetResult> done = Roll(members, s, step.operation, InputOf(step), true, true);
        for (std::size_t k = 0; k < members.size(); ++k) Settle(members[k], s, done[k], false);
      }
    }
    for (const std::size_t i : group) going_[i] = 0;
  }

  // The wait for the group's terminals whose every step succeeded and whose return is not seen yet.
  void WaitBack(const std::vector<std::size_t>& group) {
    if (!plan_.waitBack || policy_.waitBack.count() <= 0 || policy_.StopRequested()) return;
    std::vector<std::size_t> waiting;
    std::vector<Target> targets;
    bool anyJustChanged = false;
    for (const std::size_t i : group) {
      const PlanResult& result = results_[i];
      if (!std::all_of(result.steps.begin(), result.steps.end(), Succeeded) || result.back == BackStatus::Back) continue;
      waiting.push_back(i);
      targets.push_back(result.target);
      // Only a terminal just sent something that changes it may still be going down.
      for (std::size_t s = 0; s < plan_.steps.size(); ++s) {
        anyJustChanged = anyJustChanged || (!result.steps[s].result.earlier && ChangesTerminals(plan_.steps[s].operation));
      }
    }
    if (waiting.empty()) return;
    const std::vector<ReturnSeen> seen =
        WaitForReturn(targets, policy_, anyJustChanged, [&](std::size_t k, const ReturnSeen& decided) {
          if (events_.backChecked) events_.backChecked(waiting[k], decided.back, decided.afterSeconds);
        });
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      if (seen[k].back == BackStatus::NotChecked) continue;  // a stop: what an earlier run saw stands
      PlanResult& result = results_[waiting[k]];
      result.back = seen[k].back;
      result.backAfterSeconds = seen[k].afterSeconds;
      if (result.back == BackStatus::Missing) failed_[waiting[k]] = 1;
    }
  }

  bool AnyFailed(const std::vector<std::size_t>& group) const {
    return std::any_of(group.begin(), group.end(), [&](std::size_t i) { return failed_[i] != 0; });
  }

  // The targets whose plans never began: skipped for why from their first step not done.
  void SkipAll(const std::vector<std::size_t>& group, SkipReason why) {
    for (const std::size_t i : group) EndPlan(i, 0, why);
  }

  std::vector<PlanResult> Finish() {
    for (PlanResult& result : results_) Conclude(result);
    return std::move(results_);
  }

 private:
  bool HaltReached() const { return policy_.haltAfter > 0 && failures_ >= policy_.haltAfter; }

  static const OperationInput& InputOf(const PlanStep& step) {
    static const OperationInput kNothing;
    return step.input != nullptr ? *step.input : kNothing;
  }

  // One phase: the operation over members, halting within what is left of the job's budget of failures. A
  // step that reads first tells its read as the start and its write (or the decision to write nothing) as
  // the finish.
  std::vector<TargetResult> Roll(const std::vector<std::size_t>& members, std::size_t s, Operation operation,
                                 const OperationInput& input, bool tellStarted, bool tellFinished) {
    std::vector<Target> targets;
    targets.reserve(members.size());
    for (const std::size_t i : members) targets.push_back(results_[i].target);
    PhaseEvents events;
    if (tellStarted && events_.started) events.started = [&](std::size_t k) { events_.started(members[k], s); };
    if (events_.transferred) {
      events.transferred = [&](std::size_t k, std::int64_t sent, std::int64_t total) {
        events_.transferred(members[k], s, sent, total);
      };
    }
    if (tellFinished && events_.finished) {
      events.finished = [&](std::size_t k, const TargetResult& result) {
        StepResult done;
        done.step = plan_.steps[s].step;
        done.result = result;
        events_.finished(members[k], s, done);
      };
    }
    const std::size_t budget = policy_.haltAfter == 0 ? 0 : policy_.haltAfter - failures_;
    const PlanStep& step = plan_.steps[s];
    if (!step.lists.count) return RunPhase(operation, targets, input, policy_, budget, events);
    if (events_.exchanged) {
      events.exchanged = [&](std::size_t k, std::size_t item, const TargetResult& result) {
        events_.exchanged(members[k], s, item, result);
      };
    }
    InputLists lists;
    lists.count = [&](std::size_t k) { return step.lists.count(members[k]); };
    lists.input = [&](std::size_t k, std::size_t item) { return step.lists.input(members[k], item); };
    return RunListPhase(operation, targets, lists, policy_, budget, events);
  }

  // Door parameters: read first; only the terminals that differ are written, each group of equal wanted
  // parameters in a phase of its own (a phase sends one input to all).
  void RunReadFirstStep(const std::vector<std::size_t>& members, std::size_t s) {
    const std::vector<TargetResult> read = Roll(members, s, Operation::DoorGet, OperationInput{}, true, false);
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
      const std::vector<TargetResult> written = Roll(group, s, plan_.steps[s].operation, input, false, true);
      for (std::size_t k = 0; k < group.size(); ++k) Settle(group[k], s, written[k], false);
    }
  }

  // A terminal's step is over: it goes on, or its plan ends here. tell: the events have not heard of it.
  void Settle(std::size_t i, std::size_t s, const TargetResult& result, bool unchanged, bool tell = false) {
    StepResult& step = results_[i].steps[s];
    step.result = result;
    step.unchanged = unchanged;
    if (tell && result.status != TargetStatus::Skipped && events_.finished) events_.finished(i, s, step);
    switch (result.status) {
      case TargetStatus::Succeeded: return;
      case TargetStatus::Failed:
        if (CountsAsFailure(result)) {
          ++failures_;
          failed_[i] = 1;
        }
        EndPlan(i, s + 1, SkipReason::EarlierStepFailed, plan_.steps[s].step);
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

  // The steps from s on not done are skipped for why (a failed step: the steps after it).
  void EndPlan(std::size_t i, std::size_t from, SkipReason why, std::optional<Step> failed = std::nullopt) {
    going_[i] = 0;
    for (std::size_t s = from; s < plan_.steps.size(); ++s) {
      StepResult& step = results_[i].steps[s];
      if (Settled(step)) continue;
      MarkSkipped(step.result, why, why == SkipReason::HaltedAfter ? policy_.haltAfter : 0);
      if (failed && why == SkipReason::EarlierStepFailed) {
        step.result.failedStep = *failed;
        step.result.message = SkipText(why, 0, *failed);
      }
    }
  }

  // The overall status, once every phase is over.
  static void Conclude(PlanResult& result) {
    if (result.status == TargetStatus::Refused) return;
    result.failedAt.reset();
    result.status = TargetStatus::Succeeded;
    for (std::size_t s = 0; s < result.steps.size(); ++s) {
      const TargetStatus status = result.steps[s].result.status;
      if (status == TargetStatus::Failed) {
        result.status = TargetStatus::Failed;
        result.failedAt = s;
        return;
      }
      if (status == TargetStatus::InDoubt) {
        result.status = TargetStatus::InDoubt;
      } else if (status != TargetStatus::Succeeded && result.status != TargetStatus::InDoubt) {
        result.status = TargetStatus::Skipped;
      }
    }
  }

  const JobPlan& plan_;
  const RolloutPolicy& policy_;
  const PlanEvents& events_;
  std::vector<PlanResult> results_;
  std::vector<char> going_;
  std::vector<char> failed_;  // the terminal failed a step or went missing: counts for the canary
  std::size_t failures_ = 0;  // terminals that failed a step: counts for --halt-after
};

}  // namespace

std::vector<PlanResult> RunPlan(const JobPlan& plan, const std::vector<Target>& targets, const RolloutPolicy& policy,
                                const PlanEvents& events, const std::vector<PlanResult>& earlier) {
  const protocol::ScopedTerminalPorts jobPorts(policy.ports);  // the phases' probe engine and the wait
  PlanRun run(plan, targets, policy, events);
  std::vector<std::size_t> work;
  std::vector<std::size_t> waitOnly;
  run.TakeEarlier(earlier, work, waitOnly);
  const std::size_t canary = std::min(policy.canary, work.size());
  const std::vector<std::size_t> canaryGroup(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(canary));
  std::vector<std::size_t> rest(work.begin() + static_cast<std::ptrdiff_t>(canary), work.end());
  if (!canaryGroup.empty()) {
    run.RunSteps(canaryGroup);
    run.WaitBack(canaryGroup);
    if (run.AnyFailed(canaryGroup)) {
      run.SkipAll(rest, SkipReason::CanaryFailed);
      run.WaitBack(waitOnly);
      return run.Finish();
    }
  }
  run.RunSteps(rest);
  rest.insert(rest.end(), waitOnly.begin(), waitOnly.end());
  run.WaitBack(rest);
  return run.Finish();
}
