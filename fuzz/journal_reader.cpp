// Fuzz target: the job journal's reader, fed from memory; what it accepts has one entry per target of the job,
// every result it keeps belongs to the target at its index, and an end record counts the job's targets.
#include <sstream>
#include <string>

#include "fuzz_input.h"
#include "journal.h"

using protocol::Expected;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream text{std::string(fuzz::AsText(data, size))};
  const Expected<JournalContents> read = ReadJournal(text, "fuzz.journal");
  if (!read) {
    FUZZ_CHECK(!read.error().empty());
    return 0;
  }
  FUZZ_CHECK(read->linesRead >= 1);
  FUZZ_CHECK(read->done.size() == read->job.targets.size());
  FUZZ_CHECK(read->inDoubt.size() == read->job.targets.size());
  FUZZ_CHECK(read->inDoubtSince.size() == read->job.targets.size());
  // A commission: one entry per target, one step result per step of its plan.
  if (read->job.plan) {
    FUZZ_CHECK(read->steps.size() == read->job.targets.size());
    for (const CommissionResult& result : read->steps) FUZZ_CHECK(result.steps.size() == read->job.plan->steps.size());
  } else {
    FUZZ_CHECK(read->steps.empty());
  }
  // An end record's counts are of the job's targets, and add up.
  if (read->end) {
    FUZZ_CHECK(read->end->total == read->job.targets.size());
    FUZZ_CHECK(read->end->done + read->end->notDone == read->end->total);
  }
  for (std::size_t i = 0; i < read->done.size(); ++i) {
    if (!read->done[i]) continue;
    FUZZ_CHECK(read->done[i]->status == TargetStatus::Succeeded);
    FUZZ_CHECK(read->done[i]->target.ip == read->job.targets[i].ip);
  }
  return 0;
}
