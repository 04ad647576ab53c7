// The journal of a job: what was asked (operation, inputs, targets, settings) and, one JSON line each, every
// exchange as it began and as it ended, so that a job cut short loses nothing and can be resumed.
#pragma once

#include <chrono>
#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commission.h"
#include "commission_plan.h"
#include "expected.h"
#include "group_commit.h"
#include "journal_file.h"
#include "operation_inputs.h"
#include "operations.h"
#include "rollout.h"
#include "target.h"
#include "target_result.h"
#include "terminal_ports.h"

// The upgrade file as it was when the job began.
struct FileStamp {
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
};

// Everything a resume needs to run the same job again.
struct JobRecord {
  Operation operation = Operation::Verify;  // a single operation's job (not read for a commission)
  // A commission: its plan (inputs.file is then the software image, the door texts the job's door values,
  // each target's own door parameters come with it).
  std::optional<Plan> plan;
  std::string networkFile;                // a commission's network table
  std::optional<FileStamp> networkStamp;  // the same, as it was when the job began
  InputTexts inputs;                  // the file's path, the door texts, the card number
  std::optional<FileStamp> file;      // upgrades (a commission: its software image)
  std::vector<Target> targets;        // as checked, refused ones included
  std::uint16_t commandPort = protocol::kCommandPort;
  std::uint16_t messagePort = protocol::kMessagePort;
  RolloutPolicy policy;               // as the job began; stop and journalFailed are each run's own
};

struct JournalContents {
  JobRecord job;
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
  std::size_t linesRead = 0;
  // A line in the middle that is no record: what is above is read, nothing below it (a resume is refused).
  std::optional<std::size_t> damagedLine;
};

// The stamp of an upgrade file's bytes, as the record keeps it.
FileStamp StampOf(const std::vector<std::uint8_t>& bytes);

// A commission's record as halvanectl and the fleet window both begin it: the plan, the inputs as typed
// (inputs.file: the software image; the door texts: the job's values), the network table's path, and the
// stamps of the files loaded into input. The caller adds the targets, ports and policy.
JobRecord CommissionRecord(const Plan& plan, const InputTexts& inputs, const std::string& networkFile,
                           const CommissionInput& input);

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
// resendInDoubt: the user asks that exchanges held in doubt be sent again.
protocol::Expected<ResumedJob> PrepareResume(const std::string& path, bool resendInDoubt = false);

// What a resume says on standard error about a target whose exchange the earlier run began and never saw
// end, by what it does with it (nothing for None and Repeat). job: the operation's or step's name.
std::string InDoubtNotice(const Target& target, std::string_view job, InDoubtAction action);

// Reads a journal. A last line cut short (the job was killed while writing it) is ignored.
protocol::Expected<JournalContents> ReadJournal(const std::string& path);
// The same from an open stream; path names it in the messages.
protocol::Expected<JournalContents> ReadJournal(std::istream& file, const std::string& path);

// "halvanectl-reboot-20240501-083012.journal": the name's stem, from the operation and the local time.
std::string DefaultJournalName(Operation operation, std::chrono::system_clock::time_point now);
// The same for a job named otherwise ("commission").
std::string DefaultJournalName(std::string_view job, std::chrono::system_clock::time_point now);
// What a job's journal calls it: the operation's name, or "commission".
std::string JobName(const JobRecord& job);

// The folder of the journals of jobs that name none, made when missing: HALVANE_JOURNAL_DIR when set, else
// the user's own (~/.local/state/halvanectl/journals, %LOCALAPPDATA%\Halvane\journals). halvanectl and the
// fleet window both keep their journals there, and `halvanectl jobs` lists it.
protocol::Expected<std::string> DefaultJournalFolder();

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

 private:
  JournalWriter(std::unique_ptr<JournalFile> file, std::string path);
  // A journal just made: its header written, or the reason it was not (and the file gone again).
  static protocol::Expected<std::unique_ptr<JournalWriter>> Start(JournalFile::Opened opened, const std::string& path,
                                                                  const JobRecord& job);
  protocol::Expected<void> WriteLine(const std::string& line);
  std::mutex mutex_;
  std::unique_ptr<JournalFile> file_;
  std::string path_;
  // After file_: it syncs the last lines, and stops, before the file closes.
  std::unique_ptr<GroupCommit> commit_;
};

// How long a written line may wait for the sync that makes it survive a power cut: the lines of every
// exchange that ends meanwhile share that sync.
inline constexpr std::chrono::milliseconds kCommitWindow{5};

// "line 7 is damaged (no record), and what follows it cannot be trusted"
std::string DamageText(std::size_t line);

// "JOURNAL: in use by another running job; nothing was sent"
std::string JournalInUseMessage(const std::string& path);
