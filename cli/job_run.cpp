// The run every job shares once it is ready, and what each kind of job (a single operation, a scan's listing,
// a commission) brings to it.
#include "job.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "journal_keeper.h"
#include "progress.h"
#include "report_writer.h"
#include "result_output.h"
#include "rollout.h"

namespace cli {

using protocol::Expected;

namespace {

// The scan's own listing: the terminals that answered, as verified.
std::vector<TargetResult> ScanResults(const std::vector<Target>& targets) {
  std::vector<TargetResult> results;
  const auto now = std::chrono::system_clock::now();
  for (const Target& target : targets) {
    TargetResult result;
    result.target = target;
    result.status = TargetStatus::Succeeded;
    result.code = 0;
    result.message = std::string(MessageFor(Operation::Scan, 0));
    result.finished = now;
    results.push_back(std::move(result));
  }
  return results;
}

// What a resume says about a target whose exchange the earlier run began and never saw end, by what it does
// with it (nothing for None and Repeat). job: the operation's or step's name.
std::string InDoubtNotice(const Target& target, std::string_view job, InDoubtAction action) {
  switch (action) {
    case InDoubtAction::None:
    case InDoubtAction::Repeat: return std::string();
    case InDoubtAction::RepeatAndSay:
      return target.ip + ": its upload was cut short when the earlier run ended; it is sent again";
    case InDoubtAction::Hold:
      return fmt::format("{}: its {} was in flight when the earlier run ended and may have been done; it is not "
                         "sent again (resume --resend-in-doubt sends it)",
                         target.ip, job);
    case InDoubtAction::RepeatAsAsked:
      return fmt::format("{}: its {} was in flight when the earlier run ended and may have been done; it is sent "
                         "again, as asked",
                         target.ip, job);
  }
  return std::string();
}

// What a resume does with each exchange the earlier run left in flight, where there is something to say.
void SayInDoubt(const Job& job, std::ostream& err) {
  for (std::size_t i = 0; i < job.inDoubt.size(); ++i) {
    const std::string name = JobName(job.record);
    const std::string notice = InDoubtNotice(job.record.targets[i], name, job.inDoubt[i]);
    if (!notice.empty()) err << notice << '\n';
  }
}

// The file transfer a kind of job draws on the progress board: its label and the bytes sent to each terminal.
struct FileTransfer {
  std::string label;
  std::int64_t bytesEach = 0;
};

// What sets a kind of job apart within the run all jobs share (RunJobAs): how its targets are run, and how its
// results are written, judged and reported. Result: a single operation's TargetResult, or a CommissionResult.
template <typename Result>
struct JobKind {
  using Results = std::vector<Result>;
  std::optional<FileTransfer> transfer;  // none: nothing to draw
  // policy carries the stop and the journal's failure; progress: the board's events (none without a transfer).
  std::function<Results(const RolloutPolicy& policy, JournalKeeper& keeper, RolloutEvents progress)> run;
  std::function<nlohmann::json(const Results&)> json;
  std::function<void(std::ostream&, const Results&)> table;
  std::function<bool(const Results&)> allSucceeded;
  std::function<Expected<void>(const std::string& path, ReportFormat, const Results&)> report;
};

// The board's part of a transfer's events.
RolloutEvents BoardEvents(ProgressBoard& board, const std::vector<Target>& targets) {
  RolloutEvents events;
  events.started = [&board, &targets](std::size_t index) { board.Started(index, targets[index].ip); };
  events.transferred = [&board](std::size_t index, std::int64_t sent, std::int64_t) { board.Advanced(index, sent); };
  events.finished = [&board](std::size_t index, const TargetResult& result) {
    board.Finished(index, result.status == TargetStatus::Succeeded);
  };
  return events;
}

// A commission's events for one of its steps, given as a single operation's: its software push is drawn as
// upgrade-software's is. An event left empty stays empty: the engine keeps no track of what nobody hears.
CommissionEvents EventsOfStep(Step step, RolloutEvents events) {
  CommissionEvents of;
  if (auto started = std::move(events.started)) {
    of.started = [step, started](std::size_t index, Step now) { if (now == step) started(index); };
  }
  if (auto sent = std::move(events.transferred)) {
    of.transferred = [step, sent](std::size_t index, Step now, std::int64_t bytes, std::int64_t total) {
      if (now == step) sent(index, bytes, total);
    };
  }
  if (auto finished = std::move(events.finished)) {
    of.finished = [step, finished](std::size_t index, const StepResult& done) {
      if (done.step == step) finished(index, done.result);
    };
  }
  return of;
}

// A single operation rolled out over the job's targets; a scan's job lists the targets it found instead.
JobKind<TargetResult> OperationKind(const Job& job) {
  using Results = std::vector<TargetResult>;
  const Operation operation = job.record.operation;
  JobKind<TargetResult> kind;
  if (SendsFile(operation)) {
    kind.transfer = FileTransfer{std::string(TextsOf(operation).name), static_cast<std::int64_t>(job.file.size())};
  }
  kind.run = [&job, operation](const RolloutPolicy& policy, JournalKeeper& keeper, RolloutEvents progress) {
    if (operation == Operation::Scan) return ScanResults(job.record.targets);
    return RunRollout(operation, job.record.targets, job.input, policy, keeper.Keep(std::move(progress)), job.earlier);
  };
  kind.json = [&job, operation](const Results& results) {
    nlohmann::json extra = nlohmann::json::object();
    if (!job.scanFigures.is_null()) extra["scan"] = job.scanFigures;
    return ResultsJson(operation, results, extra);
  };
  kind.table = [operation](std::ostream& out, const Results& results) { WriteTable(out, operation, results); };
  kind.allSucceeded = [](const Results& results) { return Summarize(results).AllSucceeded(); };
  kind.report = [operation](const std::string& path, ReportFormat format, const Results& results) {
    return WriteReport(path, format, operation, results);
  };
  return kind;
}

// A commission's plan over the job's targets; of its steps only the software push is drawn (the network table
// goes in one send).
JobKind<CommissionResult> CommissionKind(const Job& job) {
  using Results = std::vector<CommissionResult>;
  const Plan& plan = *job.record.plan;
  JobKind<CommissionResult> kind;
  if (plan.Has(Step::Software)) {
    kind.transfer = FileTransfer{"commission software", static_cast<std::int64_t>(job.commission.softwareFile.size())};
  }
  kind.run = [&job, &plan](const RolloutPolicy& policy, JournalKeeper& keeper, RolloutEvents progress) {
    return RunCommission(plan, job.record.targets, job.commission, policy,
                         keeper.Keep(EventsOfStep(Step::Software, std::move(progress))), job.commissionEarlier);
  };
  kind.json = [&plan](const Results& results) { return CommissionJson(plan, results); };
  kind.table = [&plan](std::ostream& out, const Results& results) { WriteCommissionTable(out, plan, results); };
  kind.allSucceeded = [](const Results& results) { return SummarizeCommission(results).AllSucceeded(); };
  kind.report = [&plan](const std::string& path, ReportFormat format, const Results& results) {
    return WriteReport(path, format, plan, results);
  };
  return kind;
}

// The run every kind of job shares once it is ready: the targets refused and the exchanges in doubt said, the
// kind's run with every finished target journaled, then its results written and reported, and the exit status.
template <typename Result>
int RunJobAs(const CliOptions& options, const Job& job, const JobKind<Result>& kind,
             const std::optional<ReportFormat>& reportFormat, std::ostream& out, std::ostream& err,
             const ConsoleFacts& console, const StopRequest* stop) {
  const std::vector<Target>& targets = job.record.targets;
  for (const Target& target : targets) {
    if (!target.error.empty()) err << target.source << ": " << target.error << " (nothing sent)\n";
  }
  SayInDoubt(job, err);
  JournalKeeper keeper(job.journal.get(), targets, [&err, &job](const std::string& why) {
    err << "halvanectl: " << job.journal->Path() << ": writing failed (" << why << "); no new exchange starts\n";
    err.flush();
  });
  const bool drawProgress = kind.transfer && options.progress && console.errIsTerminal;
  ProgressBoard board(err, !drawProgress ? ProgressBoard::Style::Off
                           : console.errAnsi ? ProgressBoard::Style::Lines
                                             : ProgressBoard::Style::OneLine);
  RolloutEvents progress;
  if (kind.transfer) {
    board.Begin(kind.transfer->label, targets.size(), kind.transfer->bytesEach);
    progress = BoardEvents(board, targets);
  }
  RolloutPolicy policy = job.record.policy;
  policy.stop = stop;
  policy.journalFailed = keeper.Failed();
  const std::vector<Result> results = kind.run(policy, keeper, std::move(progress));
  keeper.End();
  board.End();
  const bool interrupted = stop != nullptr && stop->Requested();

  if (options.json) {
    WriteJson(out, kind.json(results));
  } else {
    kind.table(out, results);
  }
  out.flush();
  int status = kind.allSucceeded(results) && !job.scanIncomplete ? kExitAllSucceeded : kExitSomeFailed;
  if (!out) {
    err << "halvanectl: the results could not be written to standard output\n";
    status = kExitSomeFailed;
  }
  if (keeper.HasFailed()) {
    err << "halvanectl: " << job.journal->Path() << ": not every line could be written; a resume runs again "
        << "what it lacks\n";
    status = kExitSomeFailed;
  }
  if (reportFormat) {
    if (const Expected<void> written = kind.report(options.reportFile, *reportFormat, results); !written) {
      err << written.error() << '\n';
      status = kExitSomeFailed;
    }
  }
  // An interruption is the user's; a journal that failed is not, and says so by its own status.
  return interrupted && !keeper.HasFailed() ? kExitInterrupted : status;
}

}  // namespace

int RunJob(const CliOptions& options, const Job& job, const std::optional<ReportFormat>& reportFormat,
           std::ostream& out, std::ostream& err, const ConsoleFacts& console, const StopRequest* stop) {
  if (job.record.plan) return RunJobAs(options, job, CommissionKind(job), reportFormat, out, err, console, stop);
  return RunJobAs(options, job, OperationKind(job), reportFormat, out, err, console, stop);
}

}  // namespace cli
