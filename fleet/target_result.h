// What happened to one terminal in one run: the row of the table, the JSON output and the report.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commission_plan.h"
#include "door_params.h"
#include "target.h"

enum class TargetStatus {
  Succeeded,  // the exchange ended with result 0
  Failed,     // the exchange ended with another result
  Skipped,    // never started: the roll-out stopped first
  Refused,    // never started: the target itself is bad (its error says why)
  // Sent by an earlier run that ended before the reply: whether the terminal did it is not known, and an
  // operation that must not be done twice is not sent again until the user asks (WhenInDoubt::Hold).
  InDoubt,
};

enum class BackStatus {
  NotChecked,
  Back,     // answered a verification again within --wait-back
  Missing,  // did not answer before the time ran out
};

// Why a target was not started (TargetStatus::Skipped).
enum class SkipReason {
  None,
  Interrupted,    // a stop was requested
  CanaryFailed,   // a terminal of the canary group failed
  HaltedAfter,    // this many failed (TargetResult::haltedAfter)
  JournalFailed,  // the job's journal could not be written
  NotStarted,     // the job itself could not begin (its failure says why)
  NotRun,         // listed, but no job was run on it
  EarlierStepFailed,  // a commission: an earlier step of the terminal's plan failed (TargetResult::failedStep)
};

// What this side knows of a failed exchange beyond its code.
enum class FailureCause {
  Terminal,         // the code alone tells it
  LocalError,       // this computer's system refused the connect: no socket, buffer or route; nothing was sent
  DeadlineReached,  // the exchange's total deadline ended it (TargetResult::deadlineSeconds)
};

struct TargetResult {
  Target target;
  TargetStatus status = TargetStatus::Skipped;
  std::optional<std::int32_t> code;  // the operation's result code, when it ran
  std::string message;               // the dialog's words, or why it did not run in halvanectl's words
  SkipReason skip = SkipReason::None;  // Skipped: why, typed (the window words it in its own language)
  std::size_t haltedAfter = 0;         // SkipReason::HaltedAfter: the failures it halted after
  Step failedStep = Step::Verify;      // SkipReason::EarlierStepFailed: the step that failed
  FailureCause cause = FailureCause::Terminal;
  double deadlineSeconds = 0;          // FailureCause::DeadlineReached: the deadline that was reached
  // FailureCause::DeadlineReached: the dialog's words for the code alone (message adds halvanectl's note).
  std::string dialogWords;
  std::optional<protocol::DoorParams> door;  // door get
  bool earlier = false;              // done by an earlier run of the same job (resume): not contacted now
  BackStatus back = BackStatus::NotChecked;
  double backAfterSeconds = 0;       // Back: seconds from the start of the wait
  double seconds = 0;                // how long the exchange took
  std::chrono::system_clock::time_point finished;  // when it ended (or was decided)
};

struct RunSummary {
  std::size_t total = 0;
  std::size_t succeeded = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  std::size_t refused = 0;
  std::size_t inDoubt = 0;
  std::size_t back = 0;
  std::size_t missing = 0;
  bool AllSucceeded() const { return total > 0 && succeeded == total && missing == 0; }
};

RunSummary Summarize(const std::vector<TargetResult>& results);
// Adds one terminal's outcome to a summary: the one way every job's results are counted.
void Tally(RunSummary& summary, TargetStatus status, BackStatus back);
// What --halt-after and the canary count: a failure of the terminal or of the way to it. A local error (no
// socket on this computer) says nothing about the terminals, so it halts nothing.
bool CountsAsFailure(const TargetResult& result);
const char* StatusName(TargetStatus status);
const char* BackName(BackStatus status);
// halvanectl's words for a skip: "skipped: halted after 3 failures", "skipped: step door failed". Empty for
// SkipReason::None and NotStarted (whose words are the job's failure).
std::string SkipText(SkipReason reason, std::size_t haltedAfter, Step failedStep = Step::Verify);
