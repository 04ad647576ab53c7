// Writing a job's journal: the file made exclusively and locked (or taken up again and mended), then one
// whole line per record, each followed by the group commit's sync; at a run's end, the journal read back for
// the end record's counts.
#include "journal_writer.h"

#include <filesystem>
#include <thread>
#include <utility>

#include "journal_fold.h"
#include "journal_folder.h"
#include "journal_format.h"
#include "journal_prefix.h"

using protocol::Expected;
using protocol::Failure;

namespace {

// The writer's refusal when another job holds the journal (the window tells that case by the lock itself,
// in its own words, before it asks).
std::string InUse(const std::string& path) { return path + ": in use by another running job; nothing was sent"; }

// Whether a job runs the journal at path. One that made it a moment ago may not hold its lock yet: while
// the file is still empty, the lock is looked for again for a short while.
bool MadeByARunningJob(const std::string& path) {
  const std::filesystem::path where = std::filesystem::u8path(path);
  for (int look = 0; look < 10; ++look) {
    if (JournalFile::InUse(where)) return true;
    std::error_code error;
    if (std::filesystem::file_size(where, error) > 0 || error) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

Expected<std::unique_ptr<JournalWriter>> JournalWriter::Start(JournalFile::Opened opened, const std::string& path,
                                                              const JobRecord& job) {
  switch (opened.refusal) {
    case JournalFile::Refusal::None: break;
    case JournalFile::Refusal::Exists:
      if (MadeByARunningJob(path)) return Failure{InUse(path)};
      return Failure{"--journal " + path + ": exists already (resume it with: halvanectl resume " + path + ")"};
    case JournalFile::Refusal::InUse: return Failure{InUse(path)};
    case JournalFile::Refusal::Failed: return Failure{"--journal " + path + ": cannot be written (" + opened.reason + ")"};
  }
  std::unique_ptr<JournalWriter> writer(new JournalWriter(std::move(opened.file), path, true));
  if (const Expected<void> written = writer->WriteText(FramedLine(JobJson(job))); !written) {
    writer.reset();  // closed before it goes: a journal without its header is no journal
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::u8path(path), ignored);
    return Failure{"--journal " + path + ": writing failed (" + written.error() + ")"};
  }
  return writer;
}

Expected<std::unique_ptr<JournalWriter>> JournalWriter::Create(const std::string& path, const JobRecord& job) {
  return Start(JournalFile::Create(std::filesystem::u8path(path)), path, job);
}

Expected<std::unique_ptr<JournalWriter>> JournalWriter::CreateIn(const std::string& folder, const JobRecord& job) {
  const std::string first = DefaultJournalName(JobName(job), std::chrono::system_clock::now());
  const std::string stem =
      first.substr(0, first.size() - std::string_view(".journal").size()) + "-" + std::to_string(CurrentProcessId());
  // The process id keeps two programs apart; the count, two jobs of one program (the window) in one second.
  constexpr int kNamesTried = 1000;
  for (int n = 1;; ++n) {
    const std::string name = stem + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".journal";
    const std::string path = (std::filesystem::u8path(folder) / std::filesystem::u8path(name)).u8string();
    JournalFile::Opened opened = JournalFile::Create(std::filesystem::u8path(path));
    if (opened.refusal == JournalFile::Refusal::Exists && n < kNamesTried) continue;
    return Start(std::move(opened), path, job);
  }
}

Expected<std::unique_ptr<JournalWriter>> JournalWriter::Append(const std::string& path) {
  JournalFile::Opened opened = JournalFile::OpenExisting(std::filesystem::u8path(path));
  if (opened.refusal == JournalFile::Refusal::InUse) return Failure{InUse(path)};
  if (!opened.file) return Failure{path + ": cannot be appended to (" + opened.reason + ")"};
  const Expected<std::string> text = opened.file->ReadAll();
  if (!text) return Failure{path + ": cannot be read (" + text.error() + ")"};
  // Mended so that the new line stands on its own: a last line cut short by a kill is taken off (the reader
  // leaves it out anyway), a whole last record that lacks only its line end gets one. A journal without a
  // header, or damaged in the middle, is left as it is: the reader refuses it.
  const JournalPrefix prefix = JournalPrefixOf(*text);
  std::unique_ptr<JournalWriter> writer(new JournalWriter(std::move(opened.file), path, prefix.framed));
  if (prefix.lines.empty() || prefix.damagedLine) return writer;
  if (prefix.bytes < text->size()) {
    if (const Expected<void> cut = writer->file_->CutTo(prefix.bytes); !cut) {
      return Failure{path + ": its last line, cut short, cannot be taken off (" + cut.error() + ")"};
    }
  }
  if (prefix.lastLineUnended) {
    if (const Expected<void> ended = writer->WriteText("\n"); !ended) {
      return Failure{path + ": writing failed (" + ended.error() + ")"};
    }
  }
  return writer;
}

JournalWriter::JournalWriter(std::unique_ptr<JournalFile> file, std::string path, bool framed)
    : file_(std::move(file)), path_(std::move(path)), framed_(framed),
      commit_(std::make_unique<GroupCommit>([journal = file_.get()] { return journal->Sync(); }, kCommitWindow)) {}

Expected<void> JournalWriter::WriteText(const std::string& text) {
  // A line after a failed sync might not survive a power cut: the job stops as for a failed write.
  if (const std::string failed = commit_->Failure(); !failed.empty()) return Failure{"sync failed: " + failed};
  // Straight to the system, one line per write: once this returns, a kill of this process cannot lose the
  // line, and a failed write leaves none of it behind.
  const Expected<void> written = file_->Append(text);
  if (written) commit_->Written();
  return written;
}

Expected<void> JournalWriter::WriteRecord(const Json& record) {
  const std::string line = LineOf(record, framed_);
  if (line.empty()) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  return WriteText(line);
}

Expected<void> JournalWriter::Record(std::size_t index, const TargetResult& result) {
  return WriteRecord(ResultLine(index, result));
}

Expected<void> JournalWriter::RecordStarted(std::size_t index, const Target& target) {
  return WriteRecord(StartedLine(index, target, std::nullopt));
}

Expected<void> JournalWriter::RecordStep(std::size_t index, const StepResult& step) {
  return WriteRecord(StepLine(index, step));
}

Expected<void> JournalWriter::RecordStepStarted(std::size_t index, const Target& target, Step step) {
  return WriteRecord(StartedLine(index, target, step));
}

Expected<void> JournalWriter::RecordBack(std::size_t index, const Target& target, BackStatus back, double seconds) {
  return WriteRecord(BackLine(index, target, back, seconds));
}

Expected<void> JournalWriter::RecordEnd() {
  if (!framed_) return {};  // an older version's journal has no end record
  // Counted by the reader from what the file holds, once, rather than tallied line by line under the lock:
  // the counts are those a reader would count, by construction, and no exchange waits for them.
  Expected<std::string> text = Failure{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    text = file_->ReadAll();
  }
  if (!text) return Failure{"cannot be read back (" + text.error() + ")"};
  const JournalPrefix prefix = JournalPrefixOf(*text);
  if (prefix.damagedLine) return {};  // damage: nothing that follows it could close the journal
  const Expected<JournalContents> contents = ReadJournal(*text, prefix, path_);
  if (!contents) return Failure{contents.error()};
  return WriteRecord(EndLine(CountsOf(*contents)));
}
