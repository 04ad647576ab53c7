// What happened to one terminal in one run: the row of the table, the JSON output and the report.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "door_params.h"
#include "target.h"

enum class TargetStatus {
  Succeeded,  // the exchange ended with result 0
  Failed,     // the exchange ended with another result
  Skipped,    // never started: the roll-out stopped first
  Refused,    // never started: the target itself is bad (its error says why)
};

enum class BackStatus {
  NotChecked,
  Back,     // answered a verification again within --wait-back
  Missing,  // did not answer before the time ran out
};

struct TargetResult {
  Target target;
  TargetStatus status = TargetStatus::Skipped;
  std::optional<std::int32_t> code;  // the operation's result code, when it ran
  std::string message;               // the dialog's words, or why it did not run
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
  std::size_t back = 0;
  std::size_t missing = 0;
  bool AllSucceeded() const { return total > 0 && succeeded == total && missing == 0; }
};

RunSummary Summarize(const std::vector<TargetResult>& results);
const char* StatusName(TargetStatus status);
const char* BackName(BackStatus status);
