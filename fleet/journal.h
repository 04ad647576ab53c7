// The journal of a job: what was asked (operation, inputs, targets, settings) and, one JSON line each, every
// target as it finished, so that a job cut short loses nothing and can be resumed.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "expected.h"
#include "operation_inputs.h"
#include "operations.h"
#include "rollout.h"
#include "target.h"
#include "target_result.h"

// The upgrade file as it was when the job began.
struct FileStamp {
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
};

// Everything a resume needs to run the same job again.
struct JobRecord {
  Operation operation = Operation::Verify;
  InputTexts inputs;                  // the file's path, the door texts, the card number
  std::optional<FileStamp> file;      // upgrades
  std::vector<Target> targets;        // as checked, refused ones included
  std::uint16_t commandPort = 34918;
  std::uint16_t messagePort = 34945;
  RolloutPolicy policy;               // jobs and stop are the resuming run's own
};

struct JournalContents {
  JobRecord job;
  // One entry per target: the result of an earlier run for each target that succeeded then.
  std::vector<std::optional<TargetResult>> done;
  std::size_t linesRead = 0;
};

// The stamp of an upgrade file's bytes, as the record keeps it.
FileStamp StampOf(const std::vector<std::uint8_t>& bytes);

// Whether bytes are the file the job began with (or the job sends none); why a resume is refused if not.
protocol::Expected<void> CheckFileUnchanged(const JobRecord& job, const std::vector<std::uint8_t>& bytes);

// A journal's job made ready to run the rest: its inputs checked and loaded again, its file unchanged.
// input points into file; moving the whole keeps it so, a copy would not.
struct ResumedJob {
  JobRecord record;
  OperationInput input;
  std::vector<std::uint8_t> file;
  std::vector<std::optional<TargetResult>> earlier;  // one entry per target
};
protocol::Expected<ResumedJob> PrepareResume(const std::string& path);

// Reads a journal. A last line cut short (the job was killed while writing it) is ignored.
protocol::Expected<JournalContents> ReadJournal(const std::string& path);
// The same from an open stream; path names it in the messages.
protocol::Expected<JournalContents> ReadJournal(std::istream& file, const std::string& path);

// "halvanectl-reboot-20240501-083012.journal": the default name, from the operation and the local time.
std::string DefaultJournalName(Operation operation, std::chrono::system_clock::time_point now);

class JournalWriter {
 public:
  // A new journal holding the job's record; why not when the file exists or cannot be made.
  static protocol::Expected<std::unique_ptr<JournalWriter>> Create(const std::string& path, const JobRecord& job);
  // An existing journal, to append to (resume).
  static protocol::Expected<std::unique_ptr<JournalWriter>> Append(const std::string& path);

  // Appends the target's line and flushes it to the system before returning; from any thread. False when
  // the line could not be written.
  bool Record(std::size_t index, const TargetResult& result);

 private:
  explicit JournalWriter(std::ofstream file) : file_(std::move(file)) {}
  std::mutex mutex_;
  std::ofstream file_;
};
