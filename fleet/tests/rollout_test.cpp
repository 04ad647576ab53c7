// The roll-out as the fleet window drives it: events from the workers, a stop request, results of an earlier
// run, and the total deadline of an exchange; against simulated terminals on 127.64.0.0/16.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "rollout.h"
#include "simulated_fleet.h"
#include "simulated_targets.h"
#include "target_validation.h"
#include "terminal_ports.h"

using protocol::Expected;
using protocol::SetTerminalPorts;
using protocol::TerminalPorts;

namespace {

// Each test has simulated terminals misbehave in a chosen way, runs one roll-out against them, and
// checks its results, in places also against the reboots the terminals counted themselves. Tests
// that use the shared fleet call Begin first, since it fills both fleet and targets and points the
// process-wide terminal ports at that fleet. Results, events and earlier results are all matched
// to targets by index.
class RolloutTest : public ::testing::Test {
 protected:
  void Begin(const std::string& hosts, const sim::FaultPlan& fault) {
    sim::FleetOptions options;
    options.hosts = hosts;
    // Port 0 leaves the choice of a free port to the system, so the real numbers are known only
    // after Start and are read back from the fleet below.
    options.commandPort = 0;
    options.messagePort = 0;
    options.terminal.commandFault = fault;
    fleet = std::make_unique<sim::SimulatedFleet>(options);
    const Expected<void> started = fleet->Start();
    ASSERT_TRUE(started) << started.error();
    SetTerminalPorts({fleet->CommandPort(), fleet->MessagePort()});
    targets = testfiles::UnitStationsOf(*fleet);
  }
  // The ports are shared by the whole process. Without this reset a later test would inherit those
  // of a fleet that is gone.
  void TearDown() override { SetTerminalPorts(TerminalPorts{}); }

  std::unique_ptr<sim::SimulatedFleet> fleet;
  std::vector<Target> targets;
};

TEST_F(RolloutTest, ReportsFromTheWorkersStopsOnRequestAndKeepsEarlierResults) {
  Begin("127.64.0.1-127.64.0.6", sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, 200));
  // One slot per target. An empty slot means the target is to be run, a filled one is taken over
  // as its result. The test leaves the earlier flag unset, so finding it true below shows that the
  // roll-out marks it.
  std::vector<std::optional<TargetResult>> earlier(targets.size());
  earlier[0] = TargetResult{};
  earlier[0]->status = TargetStatus::Succeeded;
  earlier[0]->code = 0;
  earlier[0]->message = "重启成功!";

  StopRequest stop;
  // Guards both lists, as the events come from the workers. They are read without it once
  // RunRollout has returned.
  std::mutex mutex;
  std::vector<std::size_t> started;
  std::vector<std::size_t> finished;
  RolloutEvents events;
  events.started = [&](std::size_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    started.push_back(index);
  };
  events.finished = [&](std::size_t index, const TargetResult& result) {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(result.target.ip, targets[index].ip);
    finished.push_back(index);
    // Target 0 raises no event, so the second finish is that of target 2. The stop then leaves
    // targets 3, 4 and 5 unstarted.
    if (finished.size() == 2) stop.Request();  // a window's Stop button, pressed from elsewhere
  };
  RolloutPolicy policy;
  // A single job fixes the order and keeps other targets from being in flight when the stop
  // arrives. With more jobs the exact lists expected below would not hold.
  policy.jobs = 1;
  policy.stop = &stop;
  const std::vector<TargetResult> results = RunRollout(Operation::Reboot, targets, {}, policy, events, earlier);

  ASSERT_EQ(results.size(), 6u);
  EXPECT_TRUE(results[0].earlier);
  EXPECT_EQ(results[0].status, TargetStatus::Succeeded);
  EXPECT_EQ(fleet->State(targets[0].ip)->reboots, 0);  // not contacted again
  EXPECT_EQ(started, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(finished, (std::vector<std::size_t>{1, 2}));
  for (std::size_t i = 1; i < 6; ++i) {
    SCOPED_TRACE(i);
    const bool ran = i <= 2;
    EXPECT_EQ(results[i].status, ran ? TargetStatus::Succeeded : TargetStatus::Skipped);
    EXPECT_EQ(results[i].message, ran ? "重启成功!" : "skipped: interrupted");
    EXPECT_EQ(results[i].skip, ran ? SkipReason::None : SkipReason::Interrupted);
    EXPECT_EQ(fleet->State(targets[i].ip)->reboots, ran ? 1 : 0);
  }
}

TEST_F(RolloutTest, ReportsUploadBytesUpToTheWholeFile) {
  Begin("127.64.1.1-127.64.1.2", sim::MakeFaultPlan(sim::Fault::None));
  const std::vector<std::uint8_t> image(300000, 0x5A);
  OperationInput input;
  // The input gets only the address and size of the image, so the image has to outlive the run.
  input.file = image.data();
  input.fileSize = static_cast<std::int32_t>(image.size());
  std::mutex mutex;
  // Bytes last reported for each target. A target's first report is compared with 0, which the map
  // creates on first access; later ones may repeat a count but not fall below it.
  std::map<std::size_t, std::int64_t> lastSent;
  RolloutEvents events;
  events.transferred = [&](std::size_t index, std::int64_t sent, std::int64_t total) {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(total, static_cast<std::int64_t>(image.size()));
    EXPECT_GE(sent, lastSent[index]);
    lastSent[index] = sent;
  };
  const std::vector<TargetResult> results = RunRollout(Operation::UpgradeSoftware, targets, input, {}, events);
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].status, TargetStatus::Succeeded) << results[i].message;
    // A target that never reported reads as 0 here and fails, so this also proves that the event
    // was raised.
    EXPECT_EQ(lastSent[i], static_cast<std::int64_t>(image.size())) << i;
  }
}

TEST_F(RolloutTest, EndsAnExchangeByItsTotalDeadline) {
  Begin("127.64.2.1", sim::MakeFaultPlan(sim::Fault::Silent));
  RolloutPolicy policy;
  policy.exchangeTimeout = std::chrono::milliseconds(500);
  const std::vector<TargetResult> results = RunRollout(Operation::Reboot, targets, {}, policy);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].code, -2);
  EXPECT_EQ(results[0].message, "重启失败! (exchange deadline of 0.5 s reached)");
  EXPECT_EQ(results[0].cause, FailureCause::DeadlineReached);
  EXPECT_DOUBLE_EQ(results[0].deadlineSeconds, 0.5);
  EXPECT_EQ(results[0].dialogWords, "重启失败!");
  EXPECT_LT(results[0].seconds, 1.5);  // not the 3 s wait of the status word
  // The three expected values fit 10 s plus 32 s for each MiB: 10 MiB gives 10 + 320 = 330 s, and
  // 64 MiB gives 10 + 2048 = 2058 s.
  EXPECT_EQ(DefaultExchangeTimeout(0), std::chrono::milliseconds(10000));
  EXPECT_EQ(DefaultExchangeTimeout(10 * 1024 * 1024), std::chrono::milliseconds(330000));
  // 64 MiB for each of 64 transfers over a shared 100 Mbit/s link needs 344 s at a fair share.
  EXPECT_EQ(DefaultExchangeTimeout(64 * 1024 * 1024), std::chrono::milliseconds(2058000));
}

// Why the rest was not started travels as a type with its count, and halvanectl's words are made from it.
TEST_F(RolloutTest, SaysWhyTheRestWasSkippedByKindAndCount) {
  Begin("127.64.3.1-127.64.3.5", sim::MakeFaultPlan(sim::Fault::BadStatus, 0));
  const struct {
    const char* name;
    std::size_t canary;
    std::size_t haltAfter;
    std::size_t ran;
    SkipReason skip;
    // Stays 0 when the skip has another reason than the failure limit.
    std::size_t haltedAfter;
    const char* message;
  } cases[] = {
      {"halt after 2", 0, 2, 2, SkipReason::HaltedAfter, 2, "skipped: halted after 2 failures"},
      {"canary of 1", 1, 0, 1, SkipReason::CanaryFailed, 0, "skipped: the canary group failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RolloutPolicy policy;
    // With one job no further target is under way when the limit or the canary decides, so exactly
    // c.ran targets are tried.
    policy.jobs = 1;
    policy.canary = c.canary;
    policy.haltAfter = c.haltAfter;
    const std::vector<TargetResult> results = RunRollout(Operation::Reboot, targets, {}, policy);
    ASSERT_EQ(results.size(), 5u);
    for (std::size_t i = 0; i < results.size(); ++i) {
      SCOPED_TRACE(i);
      // Halting after 2 leaves rows 0 and 1 failed and rows 2 to 4 skipped; a canary of 1 leaves
      // row 0 failed and rows 1 to 4 skipped.
      if (i < c.ran) {
        EXPECT_EQ(results[i].status, TargetStatus::Failed);
        EXPECT_EQ(results[i].skip, SkipReason::None);
        EXPECT_EQ(results[i].cause, FailureCause::Terminal);
        continue;
      }
      EXPECT_EQ(results[i].status, TargetStatus::Skipped);
      EXPECT_EQ(results[i].skip, c.skip);
      EXPECT_EQ(results[i].haltedAfter, c.haltedAfter);
      EXPECT_EQ(results[i].message, c.message);
    }
  }
}

// A canary is proven only once it is seen back: one that took its reboot and never answered again stops the
// rest, which are not rebooted; one that came back lets them go on.
TEST_F(RolloutTest, AWaitedCanaryThatNeverComesBackStopsTheRest) {
  const struct {
    const char* name;
    bool canaryComesBack;
  } cases[] = {{"canary back", true}, {"canary missing", false}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = "127.64.4." + std::to_string(10 * ++round);
    sim::FleetOptions options;
    options.hosts = prefix + "1-" + prefix + "3";
    options.commandPort = 0;
    options.messagePort = 0;
    if (!c.canaryComesBack) {  // it rebooted, and answers no verification after
      // The fault covers one command of the first host only. Its reboot still succeeds, and just
      // the wait for its return fails.
      options.faultsByHost[prefix + "1"].commandFaults[0x10000000] = sim::MakeFaultPlan(sim::Fault::BadStatus, 0);
    }
    sim::SimulatedFleet building(options);
    ASSERT_TRUE(building.Start());
    const std::vector<Target> terminals = testfiles::UnitStationsOf(building);
    RolloutPolicy policy;
    // These ports travel with the policy, so the process-wide ones are left alone here.
    policy.ports = TerminalPorts{building.CommandPort(), building.MessagePort()};
    policy.canary = 1;
    policy.waitBack = std::chrono::milliseconds(1500);
    policy.pollInterval = std::chrono::milliseconds(200);
    const std::vector<TargetResult> results = RunRollout(Operation::Reboot, terminals, {}, policy);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].status, TargetStatus::Succeeded);
    // A missing terminal keeps the status of its exchange. The failed wait shows only in this
    // field, and that is what holds back the rest.
    EXPECT_EQ(results[0].back, c.canaryComesBack ? BackStatus::Back : BackStatus::Missing);
    for (std::size_t i = 1; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(building.State(terminals[i].ip)->reboots, c.canaryComesBack ? 1 : 0);
      EXPECT_EQ(results[i].status, c.canaryComesBack ? TargetStatus::Succeeded : TargetStatus::Skipped);
      EXPECT_EQ(results[i].skip, c.canaryComesBack ? SkipReason::None : SkipReason::CanaryFailed);
      EXPECT_EQ(results[i].back, c.canaryComesBack ? BackStatus::Back : BackStatus::NotChecked);
    }
  }
}

}  // namespace

TEST_F(RolloutTest, ReachesTheTerminalsOnTheJobsOwnPortsWhateverTheProcessUses) {
  Begin("127.64.3.1-127.64.3.2", sim::MakeFaultPlan(sim::Fault::None));
  RolloutPolicy policy;
  policy.ports = TerminalPorts{fleet->CommandPort(), fleet->MessagePort()};
  // Has to follow Begin, which set the process's ports to the fleet's. From here on only the
  // policy knows where the terminals listen, so a run that used the process's ports would not
  // reach them.
  SetTerminalPorts(TerminalPorts{});  // the process keeps the terminals' standard ports, as the tool does
  policy.waitBack = std::chrono::milliseconds(2000);
  struct Case {
    Operation operation;  // on the probe engine, on the pool, and on the message port
    const char* message;
  };
  const std::vector<Case> cases = {
      {Operation::Reboot, "重启成功!"},
      {Operation::UpgradeNetwork, "网络配置表升级成功!"},
      {Operation::Unlock, "开锁成功!"},
  };
  const std::vector<std::uint8_t> table = {'n', 'e', 't'};
  OperationInput input;
  input.file = table.data();
  input.fileSize = table.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(TextsOf(c.operation).name));
    const std::vector<TargetResult> results = RunRollout(c.operation, targets, input, policy);
    for (const TargetResult& result : results) {
      EXPECT_EQ(result.status, TargetStatus::Succeeded) << result.message;
      EXPECT_EQ(result.message, c.message);
      if (c.operation == Operation::Reboot) {
        EXPECT_EQ(result.back, BackStatus::Back);
      }
    }
  }
  // The runs must not have changed the process's own setting while using the policy's ports.
  EXPECT_EQ(protocol::GetTerminalPorts().command, TerminalPorts{}.command);
}
