// A job of the fleet window run on a thread of its own, portable and tested without a window: a roll-out
// or a commission over listed rows (new, or resumed from its journal) or a scan of a range, its news fetched
// by a front end that never waits for a terminal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commission.h"
#include "expected.h"
#include "list_rows.h"
#include "scan.h"
#include "session_inputs.h"
#include "stop_request.h"
#include "target.h"
#include "target_result.h"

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
  std::string journal;              // the roll-out's journal, once it has been made or opened
  bool ended = false;
  std::string failure;  // the job ended by an error of its own, or its journal could not be written
};

// One job at a time: a roll-out over listed rows or a scan of a range. Its worker threads never touch the
// front end; they call `ended` once, when the job is over (from the worker's thread: it must only wake the
// front end), and leave the rest for TakeNews.
class JobSession {
 public:
  explicit JobSession(std::function<void()> ended) : endedCall(std::move(ended)) {}
  ~JobSession();  // asks the job to stop and waits for it (each exchange's own waits bound that)
  JobSession(const JobSession&) = delete;
  JobSession& operator=(const JobSession&) = delete;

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
  protocol::Expected<void> StartScan(const std::string& rangeText, int typeIndex, std::size_t jobs);
  // In-flight exchanges finish, nothing new starts, the rest are reported skipped.
  void RequestStop();
  bool StopRequested() const;
  bool Running() const { return running; }
  // Everything that happened since the last call. After `ended`, the worker has been joined.
  JobNews TakeNews();

 private:
  struct Run;
  static protocol::Expected<std::shared_ptr<Run>> NewRun(std::vector<Target> targets, std::vector<std::size_t> rows,
                                                         const RolloutSettings& settings);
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

  std::function<void()> endedCall;
  std::thread worker;
  std::atomic<bool> running{false};
  std::mutex newsLock;  // news and currentRun
  JobNews news;
  std::shared_ptr<Run> currentRun;  // the roll-out in progress or the last one
  std::shared_ptr<StopRequest> stopRequest;
};

