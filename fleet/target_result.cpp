// Counting and naming of per-terminal results.
#include "target_result.h"

// Status and back are counted independently: a terminal that succeeded but did not return raises
// total, succeeded and missing, which makes AllSucceeded false. The five status counts add up to
// total, so a new status needs its own case here.
void Tally(RunSummary& summary, TargetStatus status, BackStatus back) {
  ++summary.total;
  switch (status) {
    case TargetStatus::Succeeded: ++summary.succeeded; break;
    case TargetStatus::Failed: ++summary.failed; break;
    case TargetStatus::Skipped: ++summary.skipped; break;
    case TargetStatus::Refused: ++summary.refused; break;
    case TargetStatus::InDoubt: ++summary.inDoubt; break;
  }
  if (back == BackStatus::Back) ++summary.back;
  if (back == BackStatus::Missing) ++summary.missing;
}

// No results give all zeros, for which AllSucceeded is false because it requires a total above 0.
RunSummary Summarize(const std::vector<TargetResult>& results) {
  RunSummary summary;
  for (const TargetResult& result : results) Tally(summary, result.status, result.back);
  return summary;
}

// Refused, skipped and in-doubt targets do not count, as their status is not Failed; a reached
// deadline does.
bool CountsAsFailure(const TargetResult& result) {
  return result.status == TargetStatus::Failed && result.cause != FailureCause::LocalError;
}

const char* StatusName(TargetStatus status) {
  switch (status) {
    case TargetStatus::Succeeded: return "ok";
    case TargetStatus::Failed: return "failed";
    case TargetStatus::Skipped: return "skipped";
    case TargetStatus::Refused: return "refused";
    case TargetStatus::InDoubt: return "in doubt";
  }
  return "";
}

const char* BackName(BackStatus status) {
  switch (status) {
    case BackStatus::NotChecked: return "";
    case BackStatus::Back: return "back";
    case BackStatus::Missing: return "missing";
  }
  return "";
}

// haltedAfter is read only for HaltedAfter and failedStep only for EarlierStepFailed; for other
// reasons their values do not matter.
std::string SkipText(SkipReason reason, std::size_t haltedAfter, Step failedStep) {
  switch (reason) {
    case SkipReason::None:
    case SkipReason::NotStarted: return std::string();
    case SkipReason::Interrupted: return "skipped: interrupted";
    case SkipReason::CanaryFailed: return "skipped: the canary group failed";
    case SkipReason::HaltedAfter: return "skipped: halted after " + std::to_string(haltedAfter) + " failures";
    case SkipReason::JournalFailed: return "skipped: the journal could not be written";
    case SkipReason::NotRun: return "not run";
    case SkipReason::EarlierStepFailed: return "skipped: step " + std::string(StepName(failedStep)) + " failed";
  }
  return std::string();
}
