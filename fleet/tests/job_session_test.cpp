// The fleet window's jobs without the window: a roll-out and a commission over listed rows, their news and
// journal, and a stopped job resumed from that journal; against simulated terminals on 127.65.0.0/16.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "job_session.h"
#include "scratch_folder.h"
#include "simulated_fleet.h"
#include "simulated_targets.h"
#include "target_validation.h"
#include "terminal_ports.h"

using protocol::Expected;
using protocol::SetTerminalPorts;
using protocol::TerminalPorts;

namespace {

// The journals of the test's jobs go to its own folder, as a user's go to theirs.
class ScopedJournalFolder {
 public:
  explicit ScopedJournalFolder(const std::string& folder) { Set(folder.c_str()); }
  ~ScopedJournalFolder() { Set(""); }
  // A copy's destructor would reset the variable while the first object still needs it.
  ScopedJournalFolder(const ScopedJournalFolder&) = delete;
  ScopedJournalFolder& operator=(const ScopedJournalFolder&) = delete;

 private:
  static void Set(const char* folder) {
#ifdef _WIN32
    _putenv_s("HALVANE_JOURNAL_DIR", folder);
#else
    // The final 1 makes setenv replace a value already in the environment.
    setenv("HALVANE_JOURNAL_DIR", folder, 1);
#endif
  }
};

class JobSessionTest : public ::testing::Test {
 protected:
  void Begin(const std::string& hosts, const sim::FaultPlan& fault) {
    sim::FleetOptions options;
    options.hosts = hosts;
    options.commandPort = 0;
    options.messagePort = 0;
    // One fault plan for the whole fleet, where the commissioning tests set theirs per host.
    options.terminal.commandFault = fault;
    fleet = std::make_unique<sim::SimulatedFleet>(options);
    const Expected<void> started = fleet->Start();
    ASSERT_TRUE(started) << started.error();
    SetTerminalPorts({fleet->CommandPort(), fleet->MessagePort()});
    targets = testfiles::UnitStationsOf(*fleet);
    // Row i is target i, so the row numbers in the news can index targets and the tests' own
    // vectors directly.
    for (std::size_t i = 0; i < targets.size(); ++i) rows.push_back(i);
  }
  void TearDown() override { SetTerminalPorts(TerminalPorts{}); }

  // Everything the job said, once it has ended (the front end's wake-up is what the test waits for).
  JobNews WaitForEnd(JobSession& session) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a job that ends before the test starts waiting: ended is already true
    // then, and the wait returns at once.
    EXPECT_TRUE(wake.wait_for(lock, std::chrono::seconds(30), [&] { return ended; })) << "the job never ended";
    // Cleared so that the same session's next job can be waited for in turn.
    ended = false;
    return session.TakeNews();
  }

  // The callback uses the fixture's own members. Each test keeps its session as a local, so the
  // session is gone before the mutex and the condition variable are.
  std::function<void()> Waker() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex);
      ended = true;
      wake.notify_all();
    };
  }

  testfiles::ScratchFolder folder;
  // Declared after folder because it reads the folder's path. Destruction runs the other way, so
  // the variable is reset before the folder object goes.
  ScopedJournalFolder journals{folder.Path().u8string()};
  std::unique_ptr<sim::SimulatedFleet> fleet;
  std::vector<Target> targets;
  std::vector<std::size_t> rows;
  std::mutex mutex;
  std::condition_variable wake;
  bool ended = false;
};

TEST_F(JobSessionTest, ARolloutAndACommissionTellEachRowAndKeepAJournal) {
  Begin("127.65.0.1-127.65.0.3", sim::MakeFaultPlan(sim::Fault::None));
  JobSession session(Waker());
  RolloutSettings settings;
  settings.jobs = 2;

  const Expected<std::shared_ptr<const PreparedInput>> input = CheckOperationInput(Operation::SyncTime, InputFields{});
  ASSERT_TRUE(input) << input.error();
  ASSERT_TRUE(session.StartRollout(targets, rows, *input, settings));
  JobNews news = WaitForEnd(session);
  EXPECT_TRUE(news.ended);
  EXPECT_EQ(news.failure, "");
  EXPECT_EQ(std::filesystem::u8path(news.journal).parent_path(), folder.Path());
  std::vector<int> startedRows(targets.size(), 0);
  std::vector<std::string> lastWords(targets.size());
  // A later result for the same row replaces an earlier one, leaving the last thing the job said
  // about it.
  for (const RowNews& change : news.rows) {
    if (change.started) ++startedRows[change.row];
    if (change.result) lastWords[change.row] = change.result->message;
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(startedRows[i], 1);
    EXPECT_EQ(lastWords[i], "同步成功!");
    // The terminal's own clock shows that the command arrived, whatever the message says.
    EXPECT_TRUE(fleet->State(targets[i].ip)->clock.has_value());
  }

  const Expected<CheckedCommission> checked = CheckCommissionInput(*ParseSteps("verify,ftp"), InputFields{});
  ASSERT_TRUE(checked) << checked.error();
  // The second job goes to the same session, but only after WaitForEnd has seen the first one
  // finish.
  ASSERT_TRUE(session.StartCommission(targets, rows, *checked, settings, {}));
  news = WaitForEnd(session);
  EXPECT_EQ(news.failure, "");
  std::vector<std::vector<Step>> stepsStarted(targets.size());
  std::vector<std::optional<CommissionResult>> whole(targets.size());
  for (const RowNews& change : news.rows) {
    if (change.stepStarted) stepsStarted[change.row].push_back(*change.stepStarted);
    if (change.commission) whole[change.row] = change.commission;
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(i);
    // An exact comparison, so a step announced twice or out of order fails as well.
    EXPECT_EQ(stepsStarted[i], (std::vector<Step>{Step::Verify, Step::Ftp}));
    ASSERT_TRUE(whole[i]);
    EXPECT_EQ(whole[i]->status, TargetStatus::Succeeded);
    EXPECT_TRUE(fleet->State(targets[i].ip)->ftpEnabled);
  }
  EXPECT_EQ(folder.Names().size(), 2u);  // a journal for each job
}

TEST_F(JobSessionTest, AStoppedRebootResumedFromItsJournalRebootsNoTerminalTwice) {
  // Delayed answers, together with the single job below, leave time for the stop to land while
  // terminals are still waiting.
  Begin("127.65.1.1-127.65.1.5", sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, 150));
  JobSession session(Waker());
  RolloutSettings settings;
  settings.jobs = 1;
  const Expected<std::shared_ptr<const PreparedInput>> input = CheckOperationInput(Operation::Reboot, InputFields{});
  ASSERT_TRUE(input) << input.error();
  ASSERT_TRUE(session.StartRollout(targets, rows, *input, settings));
  // The user presses 停止 once the first terminal has answered.
  std::vector<RowNews> seen;
  std::string journal;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < giveUp) {
    JobNews news = session.TakeNews();
    // Each TakeNews may bring only part of the story, and the path is needed after the stop, so it
    // is kept from whichever batch carries it.
    if (!news.journal.empty()) journal = news.journal;
    for (RowNews& change : news.rows) answered = answered || change.result.has_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(answered);
  session.RequestStop();
  JobNews last = WaitForEnd(session);
  if (!last.journal.empty()) journal = last.journal;
  ASSERT_FALSE(journal.empty());
  // Counted on the terminals instead of assumed to be one, since more may have rebooted between
  // the first answer and the stop taking hold.
  int rebootedBefore = 0;
  for (const Target& target : targets) rebootedBefore += fleet->State(target.ip)->reboots;
  ASSERT_GE(rebootedBefore, 1);
  // With all five rebooted there would be nothing left to resume, and the rest of the test would
  // prove nothing.
  ASSERT_LT(rebootedBefore, 5);

  Expected<JournaledJob> opened = OpenJournal(journal);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->operation, Operation::Reboot);
  // The journal has to agree with the terminals: if two had rebooted, it shows 2 done earlier and
  // 3 left.
  EXPECT_EQ(opened->shown.doneEarlier, static_cast<std::size_t>(rebootedBefore));
  EXPECT_EQ(opened->shown.left, 5u - static_cast<std::size_t>(rebootedBefore));
  ASSERT_TRUE(session.StartResume(*opened, 2));
  last = WaitForEnd(session);
  EXPECT_EQ(last.failure, "");
  for (const Target& target : targets) {
    SCOPED_TRACE(target.ip);
    // Exactly one: 2 would mean the resumed job repeated a reboot, 0 that it missed a terminal.
    EXPECT_EQ(fleet->State(target.ip)->reboots, 1);
  }
}

}  // namespace
