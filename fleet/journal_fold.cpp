// Each record's part in what a job did: an exchange begun (in doubt until its result), a result, a step's
// result, a terminal back or missing, a run's end.
#include "journal_fold.h"

#include <algorithm>

namespace {

// The position in a commission's plan of the step a line names.
std::size_t StepPosition(const JournalContents& contents, const Json& line, std::size_t lineNumber) {
  const std::optional<Step> step = StepNamed(line.at("step").get<std::string>());
  const std::optional<std::size_t> at = step ? contents.job.plan->PositionOf(*step) : std::nullopt;
  if (!at || *step == Step::WaitBack) throw std::runtime_error(fmt::format("line {} names no step of the plan", lineNumber));
  return *at;
}

// An exchange began (of old, only an upload): in doubt until its result follows.
void FoldStarted(JournalContents& contents, std::size_t index, const Json& line, std::size_t lineNumber) {
  if (contents.job.plan) contents.inDoubtStep[index] = contents.job.plan->steps[StepPosition(contents, line, lineNumber)];
  contents.inDoubtSince[index] = TimeOf(line, lineNumber);
  contents.inDoubt[index] = true;
}

// An exchange ended, however: kept when it went well (a commission's, as the step's result).
void FoldFinished(JournalContents& contents, std::size_t index, const Json& line, std::size_t lineNumber) {
  std::optional<std::size_t> at;
  if (contents.job.plan) at = StepPosition(contents, line, lineNumber);
  contents.inDoubt[index] = false;
  if (line.at("status") != "ok") return;
  const TargetResult done = DoneResult(contents.job.targets[index], line, lineNumber);
  if (!at) {
    contents.done[index] = done;
    return;
  }
  StepResult& step = contents.steps[index].steps[*at];
  step.result = done;
  step.unchanged = line.value("unchanged", false);
}

// The wait for terminals decided about one: back, or missing.
void FoldBack(JournalContents& contents, std::size_t index, const Json& line, std::size_t lineNumber) {
  BackStatus* status = nullptr;
  double* seconds = nullptr;
  if (contents.job.plan) {
    status = &contents.steps[index].back;
    seconds = &contents.steps[index].backAfterSeconds;
  } else {
    std::optional<TargetResult>& done = contents.done[index];
    if (!done) return;  // only a terminal that succeeded is waited for
    status = &done->back;
    seconds = &done->backAfterSeconds;
  }
  const std::string back = line.at("back").get<std::string>();
  if (back == BackName(BackStatus::Back)) {
    *status = BackStatus::Back;
    *seconds = line.value("backAfterSeconds", 0.0);
  } else if (back == BackName(BackStatus::Missing)) {
    *status = BackStatus::Missing;
    *seconds = 0;
  } else {
    throw std::runtime_error(fmt::format("line {} tells no return (\"{}\")", lineNumber, back));
  }
}

}  // namespace

JournalContents FreshContents(const JournalHeader& header) {
  JournalContents contents;
  contents.job = header.job;
  contents.version = header.version;
  contents.jobsRecorded = header.jobsRecorded;
  const std::size_t count = contents.job.targets.size();
  contents.done.assign(count, std::nullopt);
  contents.inDoubt.assign(count, false);
  contents.inDoubtStep.assign(count, Step::Verify);
  contents.inDoubtSince.assign(count, {});
  if (contents.job.plan) {
    for (const Target& target : contents.job.targets) contents.steps.push_back(FreshCommissionResult(*contents.job.plan, target));
  }
  contents.linesRead = 1;
  return contents;
}

void FoldRecord(JournalContents& contents, const Json& line, RecordKind kind, std::size_t lineNumber) {
  ++contents.linesRead;
  contents.end.reset();  // a record after an end record: a later run, which has not ended (yet)
  if (kind == RecordKind::End) {
    const JobCounts counts = CountsFrom(line, lineNumber);
    if (counts.total != contents.job.targets.size()) {
      throw std::runtime_error(fmt::format("line {} counts other targets than the job's", lineNumber));
    }
    contents.end = counts;
    return;
  }
  const std::size_t index = WholeNumber<std::size_t>(line.at("index"), "index");
  if (index >= contents.job.targets.size() || line.at("ip") != contents.job.targets[index].ip) {
    throw std::runtime_error(fmt::format("line {} names no target of the job", lineNumber));
  }
  switch (kind) {
    case RecordKind::Started: return FoldStarted(contents, index, line, lineNumber);
    case RecordKind::Finished: return FoldFinished(contents, index, line, lineNumber);
    case RecordKind::Back: return FoldBack(contents, index, line, lineNumber);
    case RecordKind::Job:
    case RecordKind::End: break;
  }
  throw std::runtime_error(fmt::format("line {} is a second header", lineNumber));
}

void FinishContents(JournalContents& contents) {
  if (!contents.job.plan) return;
  // A commission's target whose steps are all done (the wait aside) is done as a single operation's would be.
  for (std::size_t i = 0; i < contents.steps.size(); ++i) {
    const CommissionResult& result = contents.steps[i];
    const std::optional<Step> left = FirstUnfinishedStep(*contents.job.plan, result);
    if (left && *left != Step::WaitBack) continue;
    if (result.status == TargetStatus::Refused) continue;
    TargetResult done;
    done.target = result.target;
    done.status = TargetStatus::Succeeded;
    for (const StepResult& step : result.steps) {
      if (step.result.status == TargetStatus::Succeeded) done.finished = std::max(done.finished, step.result.finished);
    }
    done.back = result.back;
    done.backAfterSeconds = result.backAfterSeconds;
    contents.done[i] = done;
  }
}

JobCounts CountsOf(const JournalContents& contents) {
  JobCounts counts;
  const bool waitedBack = contents.job.policy.waitBack.count() > 0;
  counts.total = contents.job.targets.size();
  for (const std::optional<TargetResult>& done : contents.done) {
    if (done && (!waitedBack || done->back == BackStatus::Back)) ++counts.done;
  }
  counts.notDone = counts.total - counts.done;
  // Refused targets are never sent anything: no resume can finish them.
  for (const Target& target : contents.job.targets) counts.refused += target.error.empty() ? 0 : 1;
  return counts;
}
