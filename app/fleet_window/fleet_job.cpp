// The fleet window's adapter over the fleet library (target list, checks, roll-out, journal, scan,
// report): every call the window makes into the engine passes through here.
#include "fleet_job.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "address_range.h"
#include "byte_text.h"
#include "commission_report.h"
#include "card_number.h"
#include "device_types.h"
#include "dialog_words.h"
#include "door_rules.h"
#include "journal.h"
#include "journal_file.h"
#include "journal_keeper.h"
#include "operation_inputs.h"
#include "report_writer.h"
#include "rollout.h"
#include "route_check.h"
#include "scan.h"
#include "target_loader.h"
#include "target_validation.h"
#include "terminal_ports.h"
#include "utc_text.h"
#include "utf_text.h"
#include "window_words.h"

using protocol::AddressRange;
using protocol::Expected;
using protocol::Failure;
using protocol::GetTerminalPorts;
using protocol::kMaxScanAddresses;
using protocol::ParseAddressRange;
using protocol::ScanProgress;
using protocol::TerminalPorts;
using protocol::Utf16ToUtf8;
using protocol::Utf8ToUtf16;

namespace app {

// The job's shared input as checked, the journal records it and the exchanges send it; never changed once
// made, so the window and a job's thread may both hold it. An upgrade file read at resume lives here, so that
// OperationInput::file keeps pointing at it; one still to be read is read into the job's own Run.
class PreparedInput {
 public:
  Operation operation = Operation::Verify;
  InputTexts texts;
  std::optional<FileStamp> stamp;
  OperationInput input;
  std::vector<std::uint8_t> file;
  bool loaded = false;            // false: the upgrade file is still to be read, by the job's thread, into its Run
  std::int64_t expectedSize = 0;  // the file's size when it was checked
};

namespace {

// Stands in for an address part the list did not give: never a digit, so never mistaken for one.
const std::string kPartNotListed = "\x1F";

}  // namespace

std::wstring Wide(const std::string& text) {
  const std::optional<std::u16string> units = Utf8ToUtf16(text);
  if (!units) return std::wstring(text.begin(), text.end());
  return std::wstring(units->begin(), units->end());
}

std::string Narrow(const std::wstring& text) {
  return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

std::vector<std::wstring> DeviceTypeNames() {
  std::vector<std::wstring> names;
  for (const DeviceType& type : kDeviceTypes) names.push_back(Wide(std::string(type.name)));
  return names;
}

std::vector<std::pair<Operation, std::wstring>> OperationChoices() {
  std::vector<std::pair<Operation, std::wstring>> choices;
  for (int i = 0; i < static_cast<int>(Operation::Scan); ++i) {
    const auto operation = static_cast<Operation>(i);
    choices.emplace_back(operation, Wide(std::string(LabelOf(operation))));
  }
  return choices;
}

Expected<std::vector<ListedTarget>> ImportTargetList(const std::wstring& path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  if (!file) return Failure{Narrow(path) + ": 无法读取"};
  std::ostringstream text;
  text << file.rdbuf();
  const std::string label = Narrow(std::filesystem::path(path).filename().wstring());
  TargetRequest request;
  request.defaultType = std::string(kDefaultDeviceTypeCode);
  for (std::string* part : PartsOf(request.defaultAddress)) *part = kPartNotListed;
  TargetList loaded = ReadTargetList(text.str(), label, request);
  if (loaded.fault.problem != ListProblem::None) return Failure{WindowListFaultWords(loaded.fault, label)};
  std::vector<ListedTarget> imported;
  for (Target& target : loaded.targets) {
    ListedTarget listed;
    const auto parts = PartsOf(target.address);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      listed.ownAddress[i] = *parts[i] != kPartNotListed;
      if (!listed.ownAddress[i]) parts[i]->clear();
    }
    listed.target = std::move(target);
    imported.push_back(std::move(listed));
  }
  return imported;
}

ListedTarget AddedTarget(const std::wstring& ip, int typeIndex) {
  ListedTarget listed;
  listed.target.source = "added";
  listed.target.ip = Narrow(ip);
  const std::size_t types = std::size(kDeviceTypes);
  listed.target.typeCode = typeIndex >= 0 && static_cast<std::size_t>(typeIndex) < types
                               ? std::string(kDeviceTypes[typeIndex].code)
                               : std::string(kDefaultDeviceTypeCode);
  ValidateTarget(listed.target, false);
  return listed;
}

UINT InputMessageIcon(Operation operation) {
  return operation == Operation::AddCard || operation == Operation::DeleteCard ? MB_OK : MB_ICONERROR;
}

Expected<std::shared_ptr<const PreparedInput>> CheckOperationInput(const OperationFields& fields) {
  auto prepared = std::make_shared<PreparedInput>();
  prepared->operation = fields.operation;
  InputTexts& texts = prepared->texts;
  switch (fields.operation) {
    case Operation::DoorSet:
      texts.unlockDelay = Narrow(fields.unlockDelay);
      texts.sensorDelay = Narrow(fields.sensorDelay);
      texts.unlockLevel = std::to_string(fields.unlockLevel);  // the list's entry: 0, 1, or -1 for none
      texts.sensorMode = std::to_string(fields.sensorMode);
      break;
    case Operation::AddCard:
    case Operation::DeleteCard: texts.cardNumber = Narrow(fields.cardNumber); break;
    case Operation::UpgradeSoftware: texts.file = Narrow(fields.softwarePath); break;
    case Operation::UpgradeNetwork: texts.file = Narrow(fields.networkPath); break;
    default: break;
  }
  if (const InputFault fault = CheckInputTexts(fields.operation, texts); fault.problem != InputProblem::None) {
    return Failure{WindowInputWords(fields.operation, fault)};
  }
  if (SendsFile(fields.operation)) {
    // Only a look at the file here: reading and summing megabytes is the job's first step, on its thread.
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(texts.file), error);
    if (error || size == 0 || size > static_cast<std::uintmax_t>(INT32_MAX)) {
      return Failure{WindowInputWords(fields.operation, InputFault{InputProblem::FileMissing, texts.file, 0})};
    }
    prepared->expectedSize = static_cast<std::int64_t>(size);
  } else if (const Expected<void> input = PrepareInput(fields.operation, texts, prepared->input, prepared->file);
             !input) {
    return Failure{input.error()};  // the checks above passed: nothing is left to refuse here
  } else {
    prepared->loaded = true;
  }
  return std::shared_ptr<const PreparedInput>(std::move(prepared));
}

Expected<CheckedCommission> CheckCommissionInput(const CommissionFields& fields) {
  CheckedCommission job;
  job.plan = fields.plan;
  if (job.plan.steps.empty()) return Failure{"请选择开通步骤!"};
  if (job.plan.Has(Step::Door)) {
    job.texts.unlockDelay = Narrow(fields.unlockDelay);
    job.texts.sensorDelay = Narrow(fields.sensorDelay);
    job.texts.unlockLevel = std::to_string(fields.unlockLevel);  // the list's entry: 0, 1, or -1 for none
    job.texts.sensorMode = std::to_string(fields.sensorMode);
    // The window's values stand for every row without cells of its own: checked as 修改配置 checks them.
    if (const InputFault fault = CheckInputTexts(Operation::DoorSet, job.texts); fault.problem != InputProblem::None) {
      return Failure{WindowInputWords(Operation::DoorSet, fault)};
    }
  }
  // Only a look at the files here: reading them is the job's first step, on its thread.
  auto look = [](Operation push, const std::string& path) -> Expected<std::int64_t> {
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(path), error);
    if (error || size == 0 || size > static_cast<std::uintmax_t>(INT32_MAX)) {
      return Failure{WindowInputWords(push, InputFault{InputProblem::FileMissing, path, 0})};
    }
    return static_cast<std::int64_t>(size);
  };
  if (job.plan.Has(Step::Network)) {
    job.networkPath = Narrow(fields.networkPath);
    if (const Expected<std::int64_t> size = look(Operation::UpgradeNetwork, job.networkPath); !size) {
      return Failure{size.error()};
    }
  }
  if (job.plan.Has(Step::Software)) {
    job.texts.file = Narrow(fields.softwarePath);
    const Expected<std::int64_t> size = look(Operation::UpgradeSoftware, job.texts.file);
    if (!size) return Failure{size.error()};
    job.softwareSize = *size;
  }
  return job;
}

Target TargetForCommission(const ListedTarget& listed, const AddressParts& fields, const CheckedCommission& job) {
  Target target = TargetForJob(listed, fields, job.plan.Has(Step::SetAddress) ? Operation::SetAddress : Operation::Verify);
  if (job.plan.Has(Step::Door)) ResolveDoor(target, target.doorCells, DoorTextsOf(job.texts));
  return target;
}

std::int64_t UploadSize(const PreparedInput& input) {
  return input.input.file != nullptr ? static_cast<std::int64_t>(input.input.fileSize) : input.expectedSize;
}

Expected<JournaledJob> OpenJournal(const std::wstring& path) {
  // Another job's journal is named as such; any other refusal leads with the window's words, the detail after.
  if (JournalFile::InUse(std::filesystem::path(path))) {
    return Failure{Narrow(path) + "\n作业日志正被另一个运行中的任务使用，未发送任何内容!"};
  }
  // Locked before it is read: once held, no other job changes what was read.
  Expected<std::unique_ptr<JournalWriter>> journal = JournalWriter::Append(Narrow(path));
  if (!journal) return Failure{"无法恢复作业日志!\n" + journal.error()};
  Expected<ResumedJob> opened = PrepareResume(Narrow(path));
  if (!opened) return Failure{"无法恢复作业日志!\n" + opened.error()};
  ResumedJob& resumed = *opened;
  JournaledJob job;
  job.path = path;
  job.journal = std::move(*journal);
  job.shown = ResumedRowsOf(resumed);  // before anything is moved out of resumed
  job.operation = resumed.record.operation;
  job.targets = resumed.record.targets;
  if (resumed.record.plan) {
    CheckedCommission checked;
    checked.plan = *resumed.record.plan;
    checked.texts = resumed.record.inputs;
    checked.networkPath = resumed.record.networkFile;
    if (checked.plan.Has(Step::Software)) checked.softwareSize = resumed.commission.software.fileSize;
    job.fileSize = checked.softwareSize;
    job.commission = std::move(checked);
    // Moved whole, so that its inputs keep pointing at its files.
    job.commissionFiles = std::make_shared<const CommissionInput>(std::move(resumed.commission));
    job.commissionEarlier = std::move(resumed.commissionEarlier);
  } else {
    auto prepared = std::make_shared<PreparedInput>();
    prepared->operation = resumed.record.operation;
    prepared->texts = resumed.record.inputs;
    prepared->stamp = resumed.record.file;
    prepared->file = std::move(resumed.file);  // the buffer moves with it: input keeps pointing at it
    prepared->input = resumed.input;
    prepared->loaded = true;
    job.fileSize = UploadSize(*prepared);
    job.input = std::move(prepared);
    job.earlier = std::move(resumed.earlier);
  }
  const RolloutPolicy& policy = resumed.record.policy;
  job.policy = policy;
  job.ports = TerminalPorts{resumed.record.commandPort, resumed.record.messagePort};
  job.settings.canary = policy.canary;
  job.settings.haltAfter = policy.haltAfter;
  job.settings.waitBackSeconds = static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::seconds>(policy.waitBack).count());
  return job;
}

namespace {

constexpr std::chrono::milliseconds kBytesNewsInterval{250};

RolloutPolicy PolicyOf(const RolloutSettings& settings) {
  RolloutPolicy policy;
  policy.jobs = std::max<std::size_t>(settings.jobs, 1);
  policy.canary = settings.canary;
  policy.haltAfter = settings.haltAfter;
  policy.waitBack = std::chrono::seconds(settings.waitBackSeconds);
  policy.backDelay = std::min<std::chrono::milliseconds>(std::chrono::seconds(5), policy.waitBack / 2);
  return policy;
}

}  // namespace

// One roll-out: what it runs, where each target is shown, and the bytes of each upload so far, written by
// the workers (one relaxed store per piece) and read by the window's timer.
struct FleetJob::Run {
  JobRecord record;
  std::shared_ptr<const PreparedInput> input;   // a single operation's (empty for a commission)
  std::optional<CheckedCommission> commission;  // a commission's plan and inputs
  std::shared_ptr<const CommissionInput> commissionFiles;  // its files: read by the job's thread, or at resume
  std::vector<CommissionResult> commissionEarlier;
  OperationInput toSend;                   // what the exchanges send: input's, or with the file read now
  std::vector<std::uint8_t> file;          // the upgrade file read by the job's thread
  std::vector<std::size_t> rows;
  std::vector<std::optional<TargetResult>> earlier;
  std::string journalFolder;               // where a new journal is made (empty: journal already open)
  std::shared_ptr<JournalWriter> journal;
  std::unique_ptr<std::atomic<std::int64_t>[]> sent;
  std::unique_ptr<std::atomic<bool>[]> active;
  std::vector<std::int64_t> shownSent;  // the window's thread only (TakeNews), as are the two below
  std::chrono::steady_clock::time_point bytesLooked;
};

FleetJob::~FleetJob() {
  RequestStop();
  Join();
}

void FleetJob::Join() {
  if (worker.joinable()) worker.join();
}

void FleetJob::RequestStop() {
  if (stopRequest) stopRequest->Request();
}

bool FleetJob::StopRequested() const { return stopRequest && stopRequest->Requested(); }

Expected<void> FleetJob::StartRollout(std::vector<Target> targets, std::vector<std::size_t> rows,
                                      std::shared_ptr<const PreparedInput> input, const RolloutSettings& settings) {
  if (running) return Failure{"任务正在运行"};
  if (!input || targets.size() != rows.size()) return Failure{"内部错误"};
  auto run = std::make_shared<Run>();
  run->record.operation = input->operation;
  run->record.inputs = input->texts;
  run->record.file = input->stamp;
  run->record.targets = std::move(targets);
  const TerminalPorts ports = GetTerminalPorts();
  run->record.commandPort = ports.command;
  run->record.messagePort = ports.message;
  run->record.policy = PolicyOf(settings);
  run->input = std::move(input);
  run->rows = std::move(rows);
  // The user's journal folder, as halvanectl's: never the folder the file pickers last showed.
  Expected<std::string> folder = DefaultJournalFolder();
  if (!folder) return Failure{folder.error()};
  run->journalFolder = std::move(*folder);
  return Launch(std::move(run));
}

Expected<void> FleetJob::StartResume(const JournaledJob& job, std::size_t jobs) {
  if (running) return Failure{"任务正在运行"};
  if ((job.commission ? !job.commissionFiles : !job.input) || !job.journal) return Failure{"内部错误"};
  auto run = std::make_shared<Run>();
  run->record.operation = job.operation;
  run->record.targets = job.targets;
  // The job's own rules and ports, whatever this process uses: only how many run at once is the window's.
  run->record.policy = job.policy;
  run->record.policy.jobs = std::max<std::size_t>(jobs, 1);
  run->record.policy.ports = job.ports;
  run->record.commandPort = job.ports.command;
  run->record.messagePort = job.ports.message;
  if (job.commission) {
    // Each terminal continues at its first unfinished step, with the files the journal's stamps were checked on.
    run->commission = job.commission;
    run->commissionFiles = job.commissionFiles;
    run->commissionEarlier = job.commissionEarlier;
  } else {
    run->input = job.input;
    run->earlier = job.earlier;
  }
  for (std::size_t i = 0; i < job.targets.size(); ++i) run->rows.push_back(i);
  run->journal = job.journal;
  return Launch(std::move(run));
}

// The job's first steps, on its own thread: the upgrade file read and stamped, the journal made.
Expected<void> FleetJob::PrepareRun(Run& run) {
  if (run.commission) {
    // A resumed commission's files were read, and its journal opened, before its question was asked.
    if (!run.commissionFiles) {
      const CheckedCommission& job = *run.commission;
      auto files = std::make_shared<CommissionInput>();
      const Expected<void> read = PrepareCommissionInput(job.plan, job.texts.file, job.networkPath, *files);
      if (!read) return Failure{"升级文件读取失败!\n" + read.error()};
      JobRecord record = CommissionRecord(job.plan, job.texts, job.networkPath, *files);
      record.targets = std::move(run.record.targets);
      record.commandPort = run.record.commandPort;
      record.messagePort = run.record.messagePort;
      record.policy = run.record.policy;
      run.record = std::move(record);
      run.commissionFiles = std::move(files);
    }
  } else if (const PreparedInput& input = *run.input; !input.loaded) {
    run.toSend = input.input;
    const Expected<void> loaded = PrepareInput(input.operation, input.texts, run.toSend, run.file);
    if (!loaded) return Failure{"升级文件读取失败!\n" + loaded.error()};
    run.record.file = StampOf(run.file);
  } else {
    run.toSend = input.input;
  }
  if (!run.journal) {
    Expected<std::unique_ptr<JournalWriter>> journal = JournalWriter::CreateIn(run.journalFolder, run.record);
    if (!journal) return Failure{"无法创建作业日志，任务未开始!\n" + journal.error()};
    run.journal = std::move(*journal);
  }
  return {};
}

std::optional<std::string> FleetJob::RefuseWithoutRoute(Run& run) {
  // A target done by an earlier run sends nothing now: its result stands, whatever the routes are today.
  std::vector<std::size_t> left;
  std::vector<Target> targets;
  for (std::size_t i = 0; i < run.record.targets.size(); ++i) {
    const bool doneEarlier =
        run.commission ? i < run.commissionEarlier.size() &&
                             !FirstUnfinishedStep(run.commission->plan, run.commissionEarlier[i])
                       : i < run.earlier.size() && run.earlier[i].has_value();
    if (doneEarlier) continue;
    left.push_back(i);
    targets.push_back(run.record.targets[i]);
  }
  std::optional<std::string> refused = RefuseJobWithoutRoute(CurrentRoutes(), targets);
  for (std::size_t k = 0; k < left.size(); ++k) run.record.targets[left[k]] = std::move(targets[k]);
  return refused;
}

RowNews FleetJob::RefusedNews(const Run& run, std::size_t index) {
  const Target& target = run.record.targets[index];
  RowNews change;
  change.row = run.rows[index];
  if (run.commission) {
    change.commission = FreshCommissionResult(run.commission->plan, target);
    return change;
  }
  TargetResult result;
  result.target = target;
  result.status = TargetStatus::Refused;
  result.message = target.error;
  result.finished = std::chrono::system_clock::now();
  change.result = std::move(result);
  return change;
}

Expected<void> FleetJob::Launch(std::shared_ptr<Run> run) {
  Join();
  const std::size_t count = run->record.targets.size();
  run->sent.reset(new std::atomic<std::int64_t>[count]);
  run->active.reset(new std::atomic<bool>[count]);
  for (std::size_t i = 0; i < count; ++i) {
    run->sent[i] = 0;
    run->active[i] = false;
  }
  run->shownSent.assign(count, 0);
  return StartWorker(
      run,
      [this, run](JobNews& last, StopRequest& stop) {
        // However the job ends, its journal is unlocked then, so that it can be resumed, here or by halvanectl.
        struct JournalRelease {
          Run& run;
          ~JournalRelease() { run.journal.reset(); }
        } release{*run};
        if (const std::optional<std::string> refused = RefuseWithoutRoute(*run)) {
          last.failure = Wide(*refused);
          for (std::size_t i = 0; i < run->rows.size(); ++i) {
            if (!run->record.targets[i].error.empty()) last.rows.push_back(RefusedNews(*run, i));
          }
          return;
        }
        if (const Expected<void> prepared = PrepareRun(*run); !prepared) {
          last.failure = Wide(prepared.error());
          for (std::size_t i = 0; i < run->rows.size(); ++i) {
            TargetResult result;
            result.target = run->record.targets[i];
            result.status = TargetStatus::Skipped;
            result.skip = SkipReason::NotStarted;
            result.message = prepared.error();
            result.finished = std::chrono::system_clock::now();
            last.rows.push_back(RowNews{run->rows[i], false, 0, std::move(result), {}, {}, {}});
          }
          return;
        }
        {
          std::lock_guard<std::mutex> lock(newsLock);
          news.journal = Wide(run->journal->Path());
        }
        if (run->commission) {
          RunCommissionJob(*run, last, stop);
          return;
        }
        RolloutEvents events;
        events.transferred = [run](std::size_t index, std::int64_t sent, std::int64_t) {
          run->sent[index].store(sent, std::memory_order_relaxed);
        };
        events.started = [this, run](std::size_t index) {
          run->active[index] = true;
          std::lock_guard<std::mutex> lock(newsLock);
          news.rows.push_back(RowNews{run->rows[index], true, -1, std::nullopt, {}, {}, {}});
        };
        events.finished = [this, run](std::size_t index, const TargetResult& result) {
          run->active[index] = false;
          std::lock_guard<std::mutex> lock(newsLock);
          news.rows.push_back(RowNews{run->rows[index], false, run->sent[index].load(), result, {}, {}, {}});
        };
        // Journaled before the window hears of it: what the window shows as done is on disk. A line that
        // cannot be written stops the job: no work is done that the journal cannot hold.
        JournalKeeper keeper(run->journal.get(), run->record.targets);
        RolloutPolicy policy = run->record.policy;
        policy.stop = &stop;
        policy.journalFailed = keeper.Failed();
        const std::vector<TargetResult> results =
            RunRollout(run->record.operation, run->record.targets, run->toSend, policy,
                       keeper.Keep(std::move(events)), run->earlier);
        keeper.End();
        // The final word on every row: skipped and refused ones were never started, and the wait for
        // terminals to come back adds to the finished ones.
        for (std::size_t i = 0; i < results.size(); ++i) {
          last.rows.push_back(RowNews{run->rows[i], false, run->sent[i].load(), results[i], {}, {}, {}});
        }
        if (keeper.HasFailed()) last.failure = Wide(run->journal->Path()) + L": 日志写入失败";
      },
      "无法启动任务!");
}

Expected<void> FleetJob::StartCommission(std::vector<Target> targets, std::vector<std::size_t> rows,
                                         const CheckedCommission& job, const RolloutSettings& settings,
                                         std::vector<CommissionResult> earlier) {
  if (running) return Failure{"任务正在运行"};
  if (targets.size() != rows.size() || (!earlier.empty() && earlier.size() != targets.size())) {
    return Failure{"内部错误"};
  }
  auto run = std::make_shared<Run>();
  run->commission = job;
  run->commissionEarlier = std::move(earlier);
  run->record.targets = std::move(targets);
  const TerminalPorts ports = GetTerminalPorts();
  run->record.commandPort = ports.command;
  run->record.messagePort = ports.message;
  run->record.policy = PolicyOf(settings);
  run->rows = std::move(rows);
  Expected<std::string> folder = DefaultJournalFolder();
  if (!folder) return Failure{folder.error()};
  run->journalFolder = std::move(*folder);
  return Launch(std::move(run));
}

// The plan over the run's targets, on the job's thread, once its files are read and its journal made.
void FleetJob::RunCommissionJob(Run& run, JobNews& last, StopRequest& stop) {
  CommissionEvents events;
  events.started = [this, &run](std::size_t index, Step step) {
    run.active[index] = true;
    RowNews change;
    change.row = run.rows[index];
    change.stepStarted = step;
    std::lock_guard<std::mutex> lock(newsLock);
    news.rows.push_back(std::move(change));
  };
  events.transferred = [&run](std::size_t index, Step, std::int64_t sent, std::int64_t) {
    run.sent[index].store(sent, std::memory_order_relaxed);
  };
  events.finished = [this, &run](std::size_t index, const StepResult& step) {
    run.active[index] = false;
    RowNews change;
    change.row = run.rows[index];
    change.sent = run.sent[index].load();
    change.step = step;
    std::lock_guard<std::mutex> lock(newsLock);
    news.rows.push_back(std::move(change));
  };
  // As a roll-out's: each finished step is on disk before the window hears of it.
  JournalKeeper keeper(run.journal.get(), run.record.targets);
  RolloutPolicy policy = run.record.policy;
  policy.stop = &stop;
  policy.journalFailed = keeper.Failed();
  const std::vector<CommissionResult> results =
      RunCommission(run.commission->plan, run.record.targets, *run.commissionFiles, policy,
                    keeper.Keep(std::move(events)), run.commissionEarlier);
  keeper.End();
  // The final word on every row: its whole plan, the wait for its return included.
  for (std::size_t i = 0; i < results.size(); ++i) {
    RowNews change;
    change.row = run.rows[i];
    change.sent = run.sent[i].load();
    change.commission = results[i];
    last.rows.push_back(std::move(change));
  }
  if (keeper.HasFailed()) last.failure = Wide(run.journal->Path()) + L": 日志写入失败";
}

Expected<void> FleetJob::StartScan(const std::wstring& rangeText, int typeIndex, std::size_t jobs) {
  if (running) return Failure{"任务正在运行"};
  std::string error;
  const std::optional<AddressRange> range = ParseAddressRange(Narrow(rangeText), &error);
  if (!range) return Failure{"网段格式错误 (" + Narrow(rangeText) + "),请输入如 192.168.1.1-192.168.1.254 或 192.168.1.0/24 的网段!"};
  if (range->Count() > kMaxScanAddresses) return Failure{"网段过大: 最多 65536 个地址"};
  // A range this PC has no route to at all is refused before anything is sent, as halvanectl refuses it; a
  // range partly without one is probed where it can be, and the rest counted.
  const net::RouteTable routes = CurrentRoutes();
  const std::uint64_t withoutRoute = AddressesWithoutRoute(routes, *range);
  if (withoutRoute == range->Count()) return Failure{NoRouteWords(routes, Narrow(rangeText))};
  Join();
  const DeviceType* type = DeviceTypeAt(typeIndex);
  const std::string code = type != nullptr ? std::string(type->code) : std::string(kDefaultDeviceTypeCode);
  return StartWorker(
      nullptr,
      [this, range = *range, code, jobs, withoutRoute](JobNews& last, StopRequest& stop) {
        {
          std::lock_guard<std::mutex> lock(newsLock);
          news.scan = ScanNews{0, range.Count(), 0, 0, withoutRoute, std::nullopt};
        }
        SweepSettings settings;
        settings.inFlight = jobs;
        settings.stop = &stop;
        settings.found = [this, &code](const std::string& ip) {
          ListedTarget listed;
          listed.target.source = "scan";
          listed.target.ip = ip;
          listed.target.typeCode = code;
          ValidateTarget(listed.target, false);
          std::lock_guard<std::mutex> lock(newsLock);
          news.found.push_back(std::move(listed));
        };
        settings.progressSeen = [this, withoutRoute](const ScanProgress& progress) {
          // A second pass begins only once every address has had its first probe: the first pass's figure
          // stays whole meanwhile, whatever the second pass counts.
          const std::uint64_t settled = progress.secondTotal > 0 ? progress.total : progress.probed;
          std::lock_guard<std::mutex> lock(newsLock);
          news.scan = ScanNews{settled, progress.total, progress.secondProbed, progress.secondTotal, withoutRoute,
                               std::nullopt};
        };
        SweepResult sweep = SweepRange(range, code, settings);
        const std::uint64_t settled = sweep.probed + sweep.noRoute;
        last.scan = ScanNews{settled, range.Count(), 0, 0, sweep.noRoute, std::move(sweep)};
      },
      "无法启动扫描");
}

// The one way a job's worker starts: an exception escaping `body` becomes the job's failure, and the news
// of its end follows in every case.
Expected<void> FleetJob::StartWorker(std::shared_ptr<Run> run, std::function<void(JobNews&, StopRequest&)> body,
                                     const char* cannotStart) {
  auto stop = std::make_shared<StopRequest>();
  {
    std::lock_guard<std::mutex> lock(newsLock);
    news = JobNews{};
    currentRun = std::move(run);
    stopRequest = stop;
  }
  running = true;
  try {
    worker = std::thread([this, body = std::move(body), stop] {
      JobNews last;
      try {
        body(last, *stop);
      } catch (const std::exception& failure) {
        last.failure = Wide(failure.what());
      } catch (...) {
        last.failure = L"内部错误";
      }
      Finish(std::move(last));
    });
  } catch (const std::system_error&) {
    running = false;
    return Failure{cannotStart};
  }
  return {};
}

void FleetJob::Finish(JobNews&& last) {
  {
    std::lock_guard<std::mutex> lock(newsLock);
    for (RowNews& row : last.rows) news.rows.push_back(std::move(row));
    for (ListedTarget& found : last.found) news.found.push_back(std::move(found));
    if (last.scan) news.scan = last.scan;
    news.failure = std::move(last.failure);
    news.ended = true;
    running = false;
  }
  PostMessageW(window, endMessage, 0, 0);
}

JobNews FleetJob::TakeNews() {
  JobNews taken;
  std::shared_ptr<Run> run;
  {
    std::lock_guard<std::mutex> lock(newsLock);
    taken = std::move(news);
    news = JobNews{};
    run = currentRun;
  }
  // Upload bytes: one look per transfer in flight, only those that moved, at most four times a second; each
  // changed row is painted again, and with many uploads at once that is the window's largest cost.
  const auto now = std::chrono::steady_clock::now();
  if (run && !taken.ended && SendsFile(run->record.operation) && now - run->bytesLooked >= kBytesNewsInterval) {
    run->bytesLooked = now;
    for (std::size_t i = 0; i < run->rows.size(); ++i) {
      if (!run->active[i]) continue;
      const std::int64_t sent = run->sent[i].load(std::memory_order_relaxed);
      if (sent == run->shownSent[i]) continue;
      run->shownSent[i] = sent;
      taken.rows.push_back(RowNews{run->rows[i], false, sent, std::nullopt, {}, {}, {}});
    }
  }
  if (taken.ended) Join();
  return taken;
}

Expected<void> ExportReport(const std::wstring& path, const std::vector<ReportRecord>& records) {
  const std::string narrowPath = Narrow(path);
  const ReportFormat format = ChooseReportFormat(narrowPath, "").value_or(ReportFormat::Csv);
  ReportWords words;
  words.source = [](const TargetResult& result) { return WindowSourceWords(result.target); };
  words.message = [](const TargetResult& result) { return WindowResultWords(result); };
  words.time = [](std::chrono::system_clock::time_point when) { return FormatLocal(when, OffsetStyle::Iso); };
  const Expected<void> written = WriteReport(narrowPath, format, records, words);
  // The system's reason would be English: the window names the file and what to look at instead.
  if (!written) return Failure{"报告无法写入,请检查路径和权限: " + narrowPath};
  return written;
}

Expected<void> ExportCommissionReport(const std::wstring& path, const Plan& plan,
                                     const std::vector<CommissionResult>& results) {
  const std::string narrowPath = Narrow(path);
  const ReportFormat format = ChooseReportFormat(narrowPath, "").value_or(ReportFormat::Csv);
  if (!WriteCommissionReport(narrowPath, format, plan, results)) {
    return Failure{"报告无法写入,请检查路径和权限: " + narrowPath};
  }
  return {};
}

}  // namespace app
