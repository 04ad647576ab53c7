// The journal of a running job: made or taken up for appending, locked for the job's whole life, and
// appended to one whole line per record, each handed to the system before the job goes on.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "commission.h"
#include "expected.h"
#include "group_commit.h"
#include "journal_file.h"
#include "journal_job.h"
#include "target.h"
#include "target_result.h"

// How long a written line may wait for the sync that makes it survive a power cut: the lines of every
// exchange that ends meanwhile share that sync.
inline constexpr std::chrono::milliseconds kCommitWindow{5};

// The journal of a running job: locked for the job's whole life (the lock goes with the process, however it
// ends), so that no second job or resume can run it at the same time, and appended to line by line.
class JournalWriter {
 public:
  // A new journal holding the job's record; why not when the file exists, is in use or cannot be made.
  static protocol::Expected<std::unique_ptr<JournalWriter>> Create(const std::string& path, const JobRecord& job);
  // A new journal with a name no other job has in folder: DefaultJournalName's stem with this process's id,
  // and "-2", "-3"... when that name is taken.
  static protocol::Expected<std::unique_ptr<JournalWriter>> CreateIn(const std::string& folder,
                                                                     const JobRecord& job);
  // An existing journal, to append to (resume). A last line cut short by a kill is cut off first. Take it
  // before reading the journal: once it is held, no other job changes what was read.
  static protocol::Expected<std::unique_ptr<JournalWriter>> Append(const std::string& path);

  const std::string& Path() const { return path_; }

  // Each appends one line and hands it to the system before returning, so that a kill cannot lose it; the
  // disk has it within kCommitWindow, so that a power cut loses at most that. From any thread. Why not when
  // the line could not be written (then none of it is in the file), or an earlier sync failed.
  protocol::Expected<void> Record(std::size_t index, const TargetResult& result);
  // An exchange with the target begins: if the run ends before its result, a resume finds it in doubt.
  protocol::Expected<void> RecordStarted(std::size_t index, const Target& target);
  // A commission: one step of the target finished (its result, "unchanged" included).
  protocol::Expected<void> RecordStep(std::size_t index, const StepResult& step);
  // A commission: the step's exchange with the target begins (as RecordStarted).
  protocol::Expected<void> RecordStepStarted(std::size_t index, const Target& target, Step step);
  // The wait for terminals decided about the target: back after seconds, or missing.
  protocol::Expected<void> RecordBack(std::size_t index, const Target& target, BackStatus back, double seconds);
  // The run ends (every target decided, or the job stopped): the end record, with the job's counts by every
  // record of the journal (read back once), so that a listing need not count them again. Nothing is written
  // to a journal of an older version (which has no such record), nor to one damaged in the middle.
  protocol::Expected<void> RecordEnd();

 private:
  JournalWriter(std::unique_ptr<JournalFile> file, std::string path, bool framed);
  // A journal just made: its header written, or the reason it was not (and the file gone again).
  static protocol::Expected<std::unique_ptr<JournalWriter>> Start(JournalFile::Opened opened, const std::string& path,
                                                                  const JobRecord& job);
  // The record written as one line of the journal's version.
  protocol::Expected<void> WriteRecord(const nlohmann::json& record);
  protocol::Expected<void> WriteText(const std::string& text);
  std::mutex mutex_;
  std::unique_ptr<JournalFile> file_;
  std::string path_;
  bool framed_;  // the journal's version frames its lines (a resumed older journal keeps its own lines)
  // After file_: it syncs the last lines, and stops, before the file closes.
  std::unique_ptr<GroupCommit> commit_;
};
