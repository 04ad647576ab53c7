// The fleet window's one door to the fleet library: list import, target checks, input checks, journals,
// reports, and jobs run on worker threads whose news the window fetches without ever waiting for a terminal.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "expected.h"
#include "commission.h"
#include "journal.h"
#include "list_rows.h"
#include "operations.h"
#include "report_writer.h"
#include "resumed_rows.h"
#include "rollout.h"
#include "scan.h"
#include "stop_request.h"
#include "target.h"
#include "target_result.h"

namespace app {

// The same list halvanectl reads: UTF-8 with or without BOM, CRLF or LF, Chinese or English headers.
// Good and bad rows alike, a bad one carrying its reason; a failure when the file as a whole cannot be used.
protocol::Expected<std::vector<ListedTarget>> ImportTargetList(const std::wstring& path);
// One terminal typed into the window; typeIndex is the entry of the dialog's device-type list.
ListedTarget AddedTarget(const std::wstring& ip, int typeIndex);

// What the window's inputs hold when 开始 is pressed.
struct OperationFields {
  Operation operation = Operation::Verify;
  std::wstring softwarePath;
  std::wstring networkPath;
  int unlockLevel = -1;  // list entry, -1: none
  std::wstring unlockDelay;
  int sensorMode = -1;
  std::wstring sensorDelay;
  std::wstring cardNumber;
};

// The checked shared input of one job, never changed once made (the upgrade file read once).
class PreparedInput;

// The job's input when the fields pass, else the dialog's words for what is wrong.
protocol::Expected<std::shared_ptr<const PreparedInput>> CheckOperationInput(const OperationFields& fields);
// The icon the dialog shows a bad input of the operation with: the card checks warn, the others stop.
UINT InputMessageIcon(Operation operation);
// Bytes each target of the job receives: the upgrade file's size, 0 for the other operations.
std::int64_t UploadSize(const PreparedInput& input);

struct RolloutSettings {
  std::size_t jobs = 16;
  std::size_t canary = 0;
  std::size_t haltAfter = 0;
  unsigned waitBackSeconds = 0;
};

// What the window's inputs hold for a commission (一键开通) when 开始 is pressed.
struct CommissionFields {
  Plan plan;
  std::wstring softwarePath;
  std::wstring networkPath;
  int unlockLevel = -1;  // list entry, -1: none
  std::wstring unlockDelay;
  int sensorMode = -1;
  std::wstring sensorDelay;
};

// The job's shared inputs when the fields pass (the files only looked at: the job reads them), else the
// dialog's words for what is wrong.
struct CheckedCommission {
  Plan plan;
  InputTexts texts;         // file: the software image; the door texts: the job's values
  std::string networkPath;
  std::int64_t softwareSize = 0;
};
protocol::Expected<CheckedCommission> CheckCommissionInput(const CommissionFields& fields);
// The target as a commission sends to it: the address checked when the plan sets it, the door parameters
// from the row's own cells over the job's values when the plan sets doors.
Target TargetForCommission(const ListedTarget& listed, const AddressParts& fields, const CheckedCommission& job);

// An interrupted job read back from its journal, ready to run the rest: a single operation's or a
// commission's, whose files were read and checked against the journal's stamps.
struct JournaledJob {
  Operation operation = Operation::Verify;             // a single operation's job
  std::optional<CheckedCommission> commission;         // a commission's plan and inputs (operation unused)
  std::vector<Target> targets;                         // the job's targets, as they were checked
  std::vector<std::optional<TargetResult>> earlier;    // a single operation's, per target: its success (or doubt)
  std::vector<CommissionResult> commissionEarlier;     // a commission's, per target: the steps it finished
  std::shared_ptr<const PreparedInput> input;          // a single operation's
  std::shared_ptr<const CommissionInput> commissionFiles;  // a commission's
  ResumedRows shown;                                   // the list the window shows for it, and the question's counts
  std::int64_t fileSize = 0;                           // bytes each upload sends (0: none)
  RolloutSettings settings;                           // as the job began (jobs: the window's own)
  RolloutPolicy policy;                               // the same, with its exchange rules as they were
  protocol::TerminalPorts ports;                      // the ports its terminals are reached on
  std::wstring path;
  // Held from before the journal was read until the resumed job ends: no other job or resume runs it meanwhile.
  std::shared_ptr<JournalWriter> journal;
};
// Why not when the journal cannot be resumed.
protocol::Expected<JournaledJob> OpenJournal(const std::wstring& path);

// One change the window shows: a row started, moved bytes, or finished.
struct RowNews {
  std::size_t row = 0;
  bool started = false;
  std::int64_t sent = -1;               // bytes of an upload so far; -1: no news
  std::optional<TargetResult> result;   // finished (or decided: skipped, refused)
  // A commission's news instead: a step began, a step ended, or (at the end) the row's whole plan.
  std::optional<Step> stepStarted;
  std::optional<StepResult> step;
  std::optional<CommissionResult> commission;
};

struct ScanNews {
  std::uint64_t probed = 0;        // addresses whose first probe has ended, those without route included
  std::uint64_t total = 0;
  std::uint64_t secondProbed = 0;  // the second pass over the addresses that gave no answer: so far,
  std::uint64_t secondTotal = 0;   // of so many (0: none yet)
  std::uint64_t withoutRoute = 0;  // this PC has no route to them: never probed (known before the scan)
  std::optional<SweepResult> ended;  // at the end: how every address ended
};

struct JobNews {
  std::vector<RowNews> rows;
  std::vector<ListedTarget> found;  // a scan's terminals, in the order they answered
  std::optional<ScanNews> scan;     // a scan's latest figures
  std::wstring journal;             // the roll-out's journal, once it has been made or opened
  bool ended = false;
  std::wstring failure;  // the job ended by an error of its own, or its journal could not be written
};

// One job at a time: a roll-out over listed rows or a scan of a range. Its worker threads never touch the
// window; they post `endMessage` once, when the job is over, and leave the rest for TakeNews.
class FleetJob {
 public:
  FleetJob(HWND owner, UINT endMessageId) : window(owner), endMessage(endMessageId) {}
  ~FleetJob();  // asks the job to stop and waits for it (each exchange's own waits bound that)
  FleetJob(const FleetJob&) = delete;
  FleetJob& operator=(const FleetJob&) = delete;

  // targets[i] is shown in row rows[i]. Every finished target goes into a new journal in the working
  // folder. A failure says why it did not start (a job still running, no thread to run it on); a journal
  // that cannot be made ends the job at once with that reason in its news. For this and every other job over
  // rows: a target this PC has no route to is refused unsent (its row says why), and when no target is left
  // to reach, the job ends at once with those words in its news, before any file is read or journal made.
  protocol::Expected<void> StartRollout(std::vector<Target> targets, std::vector<std::size_t> rows,
                            std::shared_ptr<const PreparedInput> input, const RolloutSettings& settings);
  // The plan over targets[i] in rows[i], each continuing where earlier[i] (empty, or one per target) left
  // it; every finished step goes into a new journal in the journal folder.
  protocol::Expected<void> StartCommission(std::vector<Target> targets, std::vector<std::size_t> rows,
                                           const CheckedCommission& job, const RolloutSettings& settings,
                                           std::vector<CommissionResult> earlier);
  // The rest of a journaled job, a single operation's or a commission's, its targets in rows 0, 1, …; the
  // journal is appended to.
  protocol::Expected<void> StartResume(const JournaledJob& job, std::size_t jobs);
  // A failure says why it did not start: a bad range text, or a range this PC has no route to at all (nothing
  // is sent then).
  protocol::Expected<void> StartScan(const std::wstring& rangeText, int typeIndex, std::size_t jobs);
  // In-flight exchanges finish, nothing new starts, the rest are reported skipped.
  void RequestStop();
  bool StopRequested() const;
  bool Running() const { return running; }
  // Everything that happened since the last call. After `ended`, the worker has been joined.
  JobNews TakeNews();

 private:
  struct Run;
  protocol::Expected<void> Launch(std::shared_ptr<Run> run);
  // run: the roll-out to keep as the current one (null for a scan); cannotStart: the failure without a thread.
  protocol::Expected<void> StartWorker(std::shared_ptr<Run> run, std::function<void(JobNews&, StopRequest&)> body,
                                       const char* cannotStart);
  static protocol::Expected<void> PrepareRun(Run& run);
  // Before anything is read or sent: refuses the targets with work left that this PC has no route to; the
  // words the job is refused with when none of them is left to reach.
  static std::optional<std::string> RefuseWithoutRoute(Run& run);
  static RowNews RefusedNews(const Run& run, std::size_t index);
  void RunCommissionJob(Run& run, JobNews& last, StopRequest& stop);
  void Finish(JobNews&& last);
  void Join();

  HWND window;
  UINT endMessage;
  std::thread worker;
  std::atomic<bool> running{false};
  std::mutex newsLock;  // news and currentRun
  JobNews news;
  std::shared_ptr<Run> currentRun;  // the roll-out in progress or the last one
  std::shared_ptr<StopRequest> stopRequest;
};

// Writes the as-built record halvanectl writes, CSV or JSON by the file's extension, in the window's words
// throughout (WindowReportWords): titles, states, operations, sources and messages as the list shows them,
// local times with their offset. A single operation's records, or a commission's rows with a column per step.
protocol::Expected<void> ExportReport(const std::wstring& path, const std::vector<ReportRecord>& records);
protocol::Expected<void> ExportReport(const std::wstring& path, const Plan& plan,
                                      const std::vector<CommissionResult>& results);
// The dialog's device types, in the order of its list.
std::vector<std::wstring> DeviceTypeNames();
// The dialog's button texts of the operations, in the order of the Operation list (without the scan).
std::vector<std::pair<Operation, std::wstring>> OperationChoices();

// Text between the window (UTF-16) and the engine (UTF-8).
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace app
