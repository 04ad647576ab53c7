// Reading a job's journal: what the job asked and what each target's exchanges came to, as a resume and
// `halvanectl jobs` need it; a last line cut short ignored, damage in the middle named by its line.
#pragma once

#include <chrono>
#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "commission.h"
#include "commission_plan.h"
#include "expected.h"
#include "journal_job.h"
#include "journal_prefix.h"
#include "target_result.h"

struct JournalContents {
  JobRecord job;
  int version = 0;
  bool jobsRecorded = false;  // journals of the first version do not hold --jobs
  // One entry per target: the result of an earlier run for each target that succeeded then, with the time
  // it finished and, when the wait for terminals decided about it, whether it came back.
  std::vector<std::optional<TargetResult>> done;
  // One entry per target: its exchange began and no result followed (the run ended during it); for a
  // commission, inDoubtStep says which step's.
  std::vector<bool> inDoubt;
  std::vector<Step> inDoubtStep;
  std::vector<std::chrono::system_clock::time_point> inDoubtSince;  // when it began
  // A commission: one entry per target, with every step it finished well (the rest still to do); done
  // holds a target once all its steps but the wait are.
  std::vector<CommissionResult> steps;
  // The counts of the last record when it is an end record: the run that wrote it ended, and none since.
  std::optional<JobCounts> end;
  std::size_t linesRead = 0;
  // A line in the middle that is no record: what is above is read, nothing below it (a resume is refused).
  std::optional<std::size_t> damagedLine;
};

// Reads a journal. A last line cut short (the job was killed while writing it) is ignored.
protocol::Expected<JournalContents> ReadJournal(const std::string& path);
// The same from an open stream; path names it in the messages.
protocol::Expected<JournalContents> ReadJournal(std::istream& file, const std::string& path);
// The same from a journal's text and its valid prefix (the writer has both when it takes a journal up).
protocol::Expected<JournalContents> ReadJournal(const std::string& text, const JournalPrefix& prefix,
                                                const std::string& path);

// What `halvanectl jobs` lists of a journal: the job, and how far it is.
struct JournalSummary {
  JobRecord job;
  JobCounts counts;
  bool closed = false;  // the counts are those of the end record that closes the journal
  std::optional<std::size_t> damagedLine;
};
// The counts of the end record that closes the journal, when one does (the records above it are then
// checked by their frames, not read); else counted from every record, as a resume would read them.
protocol::Expected<JournalSummary> SummarizeJournal(const std::string& path);

// "line 7 is damaged (no record), and what follows it cannot be trusted": the words of a resume's refusal
// and of the listing's line, both halvanectl's (the window puts its own words before a refusal).
std::string DamageText(std::size_t line);
