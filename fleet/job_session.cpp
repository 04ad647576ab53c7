// The fleet window's jobs on their worker threads: the run's first steps (routes, files, journal), the
// engine's events kept in the journal before they become news, and the news the front end takes.
#include "job_session.h"

#include <algorithm>
#include <chrono>

#include "address_range.h"
#include "device_types.h"
#include "journal.h"
#include "journal_keeper.h"
#include "operation_inputs.h"
#include "rollout.h"
#include "route_check.h"
#include "target_validation.h"
#include "terminal_ports.h"
#include "window_words.h"

using protocol::AddressRange;
using protocol::Expected;
using protocol::Failure;
using protocol::GetTerminalPorts;
using protocol::kMaxScanAddresses;
using protocol::ParseAddressRange;
using protocol::ScanProgress;
using protocol::TerminalPorts;

namespace {

constexpr std::chrono::milliseconds kBytesNewsInterval{250};

}  // namespace

// One roll-out: what it runs, where each target is shown, and the bytes of each upload so far, written by
// the workers (one relaxed store per piece) and read by the window's timer.
struct JobSession::Run {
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

JobSession::~JobSession() {
  RequestStop();
  Join();
}

void JobSession::Join() {
  if (worker.joinable()) worker.join();
}

void JobSession::RequestStop() {
  if (stopRequest) stopRequest->Request();
}

bool JobSession::StopRequested() const { return stopRequest && stopRequest->Requested(); }

// A new job over targets shown in rows: the ports this process reaches terminals on, the window's settings,
// and the user's journal folder, as halvanectl's (never the folder the file pickers last showed).
Expected<std::shared_ptr<JobSession::Run>> JobSession::NewRun(std::vector<Target> targets, std::vector<std::size_t> rows,
                                                              const RolloutSettings& settings) {
  Expected<std::string> folder = DefaultJournalFolder();
  if (!folder) return Failure{folder.error()};
  auto run = std::make_shared<Run>();
  run->record.targets = std::move(targets);
  const TerminalPorts ports = GetTerminalPorts();
  run->record.commandPort = ports.command;
  run->record.messagePort = ports.message;
  run->record.policy = PolicyOf(settings);
  run->rows = std::move(rows);
  run->journalFolder = std::move(*folder);
  return run;
}

Expected<void> JobSession::StartRollout(std::vector<Target> targets, std::vector<std::size_t> rows,
                                      std::shared_ptr<const PreparedInput> input, const RolloutSettings& settings) {
  if (running) return Failure{"任务正在运行"};
  if (!input || targets.size() != rows.size()) return Failure{"内部错误"};
  Expected<std::shared_ptr<Run>> run = NewRun(std::move(targets), std::move(rows), settings);
  if (!run) return Failure{run.error()};
  (*run)->record.operation = input->operation;
  (*run)->record.inputs = input->texts;
  (*run)->record.file = input->stamp;
  (*run)->input = std::move(input);
  return Launch(std::move(*run));
}

Expected<void> JobSession::StartResume(const JournaledJob& job, std::size_t jobs) {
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
Expected<void> JobSession::PrepareRun(Run& run) {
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

std::optional<std::string> JobSession::RefuseWithoutRoute(Run& run) {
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

RowNews JobSession::RefusedNews(const Run& run, std::size_t index) {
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

Expected<void> JobSession::Launch(std::shared_ptr<Run> run) {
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
          last.failure = *refused;
          for (std::size_t i = 0; i < run->rows.size(); ++i) {
            if (!run->record.targets[i].error.empty()) last.rows.push_back(RefusedNews(*run, i));
          }
          return;
        }
        if (const Expected<void> prepared = PrepareRun(*run); !prepared) {
          last.failure = prepared.error();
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
          news.journal = run->journal->Path();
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
        if (keeper.HasFailed()) last.failure = run->journal->Path() + ": 日志写入失败";
      },
      "无法启动任务!");
}

Expected<void> JobSession::StartCommission(std::vector<Target> targets, std::vector<std::size_t> rows,
                                         const CheckedCommission& job, const RolloutSettings& settings,
                                         std::vector<CommissionResult> earlier) {
  if (running) return Failure{"任务正在运行"};
  if (targets.size() != rows.size() || (!earlier.empty() && earlier.size() != targets.size())) {
    return Failure{"内部错误"};
  }
  Expected<std::shared_ptr<Run>> run = NewRun(std::move(targets), std::move(rows), settings);
  if (!run) return Failure{run.error()};
  (*run)->commission = job;
  (*run)->commissionEarlier = std::move(earlier);
  return Launch(std::move(*run));
}

// The plan over the run's targets, on the job's thread, once its files are read and its journal made.
void JobSession::RunCommissionJob(Run& run, JobNews& last, StopRequest& stop) {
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
  if (keeper.HasFailed()) last.failure = run.journal->Path() + ": 日志写入失败";
}

Expected<void> JobSession::StartScan(const std::string& rangeText, int typeIndex, std::size_t jobs) {
  if (running) return Failure{"任务正在运行"};
  std::string error;
  const std::optional<AddressRange> range = ParseAddressRange(rangeText, &error);
  if (!range) return Failure{"网段格式错误 (" + rangeText + "),请输入如 192.168.1.1-192.168.1.254 或 192.168.1.0/24 的网段!"};
  if (range->Count() > kMaxScanAddresses) return Failure{"网段过大: 最多 65536 个地址"};
  // A range this PC has no route to at all is refused before anything is sent, as halvanectl refuses it; a
  // range partly without one is probed where it can be, and the rest counted.
  const net::RouteTable routes = CurrentRoutes();
  const std::uint64_t withoutRoute = AddressesWithoutRoute(routes, *range);
  if (withoutRoute == range->Count()) return Failure{NoRouteWords(routes, rangeText)};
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
Expected<void> JobSession::StartWorker(std::shared_ptr<Run> run, std::function<void(JobNews&, StopRequest&)> body,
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
        last.failure = failure.what();
      } catch (...) {
        last.failure = "内部错误";
      }
      Finish(std::move(last));
    });
  } catch (const std::system_error&) {
    running = false;
    return Failure{cannotStart};
  }
  return {};
}

void JobSession::Finish(JobNews&& last) {
  {
    std::lock_guard<std::mutex> lock(newsLock);
    for (RowNews& row : last.rows) news.rows.push_back(std::move(row));
    for (ListedTarget& found : last.found) news.found.push_back(std::move(found));
    if (last.scan) news.scan = last.scan;
    news.failure = std::move(last.failure);
    news.ended = true;
    running = false;
  }
  if (endedCall) endedCall();
}

JobNews JobSession::TakeNews() {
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

