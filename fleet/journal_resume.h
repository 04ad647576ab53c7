// Resuming a job from its journal: its inputs loaded and checked unchanged again, and for each exchange the
// earlier run began and never saw end, what this run does with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commission.h"
#include "expected.h"
#include "journal_job.h"
#include "operation_inputs.h"
#include "operations.h"
#include "target_result.h"

// Whether bytes are the file the job began with (or the job sends none); why a resume is refused if not.
protocol::Expected<void> CheckFileUnchanged(const JobRecord& job, const std::vector<std::uint8_t>& bytes);

// What a resume does with a target whose exchange the earlier run began and never saw end.
enum class InDoubtAction {
  None,           // nothing was in flight
  Repeat,         // safe to repeat: sent again
  RepeatAndSay,   // an upload cut short: sent again whole, and said
  Hold,           // must not be done twice: not sent again; its result is TargetStatus::InDoubt
  RepeatAsAsked,  // must not be done twice, but the user asked for it to be sent again
};
InDoubtAction InDoubtActionOf(Operation operation, bool resendInDoubt);

// A journal's job made ready to run the rest: its inputs checked and loaded again, its file unchanged.
// input points into file; moving the whole keeps it so, a copy would not.
struct ResumedJob {
  JobRecord record;
  OperationInput input;
  std::vector<std::uint8_t> file;
  // One entry per target: what the earlier run finished, and the terminals held in doubt.
  std::vector<std::optional<TargetResult>> earlier;
  std::vector<InDoubtAction> inDoubt;  // one entry per target
  bool jobsRecorded = false;
  CommissionInput commission;                      // a commission: its files (input is then unused)
  std::vector<CommissionResult> commissionEarlier;  // a commission: one entry per target
};
// resendInDoubt: the user asks that exchanges held in doubt be sent again. A journal damaged in the middle is
// refused: what follows the damage may hold exchanges that must not be done twice.
protocol::Expected<ResumedJob> PrepareResume(const std::string& path, bool resendInDoubt = false);
