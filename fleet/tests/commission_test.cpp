// The commissioning engine against simulated terminals on 127.65.0.0/16: each terminal stops at its failing
// step with the rest of its plan skipped, the exchanges in the plan's order, a door that already matches left
// alone, the canary and --halt-after counting terminals, and an earlier run's steps not done again.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "command_header.h"
#include "commission.h"
#include "simulated_fleet.h"
#include "simulated_targets.h"
#include "target_validation.h"
#include "terminal_ports.h"

using protocol::CMD_GET_DOOR_PARAMS;
using protocol::CMD_SET_ADDRESS;
using protocol::CMD_SET_DOOR_PARAMS;
using protocol::CMD_SYNC_TIME;
using protocol::CMD_VERIFY;
using protocol::DoorParams;
using protocol::Expected;
using protocol::SetTerminalPorts;
using protocol::TerminalPorts;
using sim::Fault;

namespace {

constexpr DoorParams kSimDoor{30, 1, 10, 0};  // what a simulated terminal holds to begin with
// Differs from kSimDoor in each of its four values, so a door step aimed at it always finds
// something to write on a fresh simulated terminal.
constexpr DoorParams kWanted{45, 0, 12, 1};

// A test calls Begin first, since it builds the fleet and fills targets. Changes to single targets
// come after it, and the run comes last.
class CommissionTest : public ::testing::Test {
 protected:
  // faults: per host, a plan per command code.
  void Begin(const std::string& hosts, const std::map<std::string, std::map<std::uint32_t, sim::FaultPlan>>& faults) {
    sim::FleetOptions options;
    options.hosts = hosts;
    // Port 0 leaves the choice of a free port open. The ports really taken are read back after
    // Start and handed to SetTerminalPorts, so the engine finds the fleet without a fixed number.
    options.commandPort = 0;
    options.messagePort = 0;
    for (const auto& [host, plans] : faults) options.faultsByHost[host].commandFaults = plans;
    fleet = std::make_unique<sim::SimulatedFleet>(options);
    const Expected<void> started = fleet->Start();
    // ASSERT_ macros return from the function they stand in, which is why Begin has to return
    // void.
    ASSERT_TRUE(started) << started.error();
    SetTerminalPorts({fleet->CommandPort(), fleet->MessagePort()});
    targets = testfiles::UnitStationsOf(*fleet, true);
    for (Target& target : targets) target.door = kWanted;
  }
  // The ports are set outside the fixture, so they would outlast this fleet. A default
  // TerminalPorts puts them back for whichever test runs next.
  void TearDown() override { SetTerminalPorts(TerminalPorts{}); }

  // Keeps just the command codes, in the order the terminal recorded them, so a whole conversation
  // can be compared with one ==.
  std::vector<std::uint32_t> Codes(const std::string& host) const {
    std::vector<std::uint32_t> codes;
    for (const sim::Exchange& exchange : fleet->Exchanges(host)) codes.push_back(exchange.code);
    return codes;
  }

  std::unique_ptr<sim::SimulatedFleet> fleet;
  std::vector<Target> targets;
};

// Host .1 has no fault, while .2 to .5 each refuse the command of one step. The failure thus moves
// from the first step of the plan to the last.
TEST_F(CommissionTest, EachTerminalStopsAtItsFailingStepAndTheOthersComplete) {
  const sim::FaultPlan refused = sim::MakeFaultPlan(Fault::BadStatus, 2);
  Begin("127.65.0.1-127.65.0.5", {{"127.65.0.2", {{CMD_VERIFY, refused}}},
                                  {"127.65.0.3", {{CMD_SET_ADDRESS, refused}}},
                                  {"127.65.0.4", {{CMD_SYNC_TIME, refused}}},
                                  {"127.65.0.5", {{CMD_SET_DOOR_PARAMS, refused}}}});
  // The steps are named in reverse on purpose: the exchanges expected below run verify,
  // set-address, sync-time, door, so the order comes from ParseSteps and not from the text.
  const Plan plan = *ParseSteps("door,sync-time,set-address,verify");
  // With three jobs the callbacks can come from several threads at once, and operator[] inserts
  // into the maps, so each callback takes this lock first.
  std::mutex mutex;
  std::map<std::size_t, std::vector<Step>> started;
  std::map<std::size_t, std::vector<Step>> finished;
  CommissionEvents events;
  events.started = [&](std::size_t index, Step step) {
    std::lock_guard<std::mutex> lock(mutex);
    started[index].push_back(step);
  };
  events.finished = [&](std::size_t index, const StepResult& result) {
    std::lock_guard<std::mutex> lock(mutex);
    // Ties the index to its terminal: a result reported under another terminal's index would show
    // up here.
    EXPECT_EQ(result.result.target.ip, targets[index].ip);
    finished[index].push_back(result.step);
  };
  RolloutPolicy policy;
  policy.jobs = 3;
  const std::vector<CommissionResult> results = RunCommission(plan, targets, CommissionInput{}, policy, events);
  ASSERT_EQ(results.size(), 5u);

  // Four steps make five exchanges, because the door step reads the parameters before it writes
  // them.
  const std::vector<std::uint32_t> everything = {CMD_VERIFY, CMD_SET_ADDRESS, CMD_SYNC_TIME, CMD_GET_DOOR_PARAMS,
                                                 CMD_SET_DOOR_PARAMS};
  // Rows stand in host order, .1 to .5, so one index i serves targets, results, started, finished
  // and this table.
  const struct {
    std::optional<Step> failed;
    std::vector<std::uint32_t> codes;  // the exchanges the terminal saw, in order
    std::vector<const char*> outcomes;
  } expected[] = {
      {std::nullopt, everything, {"ok (0)", "ok (0)", "ok (0)", "ok (0)"}},
      {Step::Verify, {CMD_VERIFY}, {"failed (-2)", "skipped: step verify failed", "skipped: step verify failed", "skipped: step verify failed"}},
      {Step::SetAddress, {CMD_VERIFY, CMD_SET_ADDRESS},
       {"ok (0)", "failed (-2)", "skipped: step set-address failed", "skipped: step set-address failed"}},
      {Step::SyncTime, {CMD_VERIFY, CMD_SET_ADDRESS, CMD_SYNC_TIME},
       {"ok (0)", "ok (0)", "failed (-2)", "skipped: step sync-time failed"}},
      {Step::Door, everything, {"ok (0)", "ok (0)", "ok (0)", "failed (-2)"}},
  };
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(targets[i].ip);
    const CommissionResult& result = results[i];
    // This asks whether the optional holds a step at all, not what the step's value is, so
    // Step::Verify counts as a failure whatever its number.
    EXPECT_EQ(result.status, expected[i].failed ? TargetStatus::Failed : TargetStatus::Succeeded);
    EXPECT_EQ(result.failedStep, expected[i].failed);
    EXPECT_EQ(Codes(targets[i].ip), expected[i].codes);
    ASSERT_EQ(result.steps.size(), 4u);
    for (std::size_t s = 0; s < 4; ++s) EXPECT_EQ(StepOutcomeText(result.steps[s]), expected[i].outcomes[s]) << s;
    // Told of each step that ran, in the plan's order.
    std::vector<Step> ran;
    // The failing step ran, so it belongs in the list; the walk ends at the first skipped one. For
    // host .4 that gives verify, set-address and sync-time, with door left out.
    for (std::size_t s = 0; s < 4 && result.steps[s].result.status != TargetStatus::Skipped; ++s) ran.push_back(plan.steps[s]);
    EXPECT_EQ(started[i], ran);
    EXPECT_EQ(finished[i], ran);
  }
  // Index 3 is host .4 and its step 3 is door. The skipped step records which step stopped it,
  // here sync-time, not just that it was skipped.
  EXPECT_EQ(results[3].steps[3].result.skip, SkipReason::EarlierStepFailed);
  EXPECT_EQ(results[3].steps[3].result.failedStep, Step::SyncTime);
  // Read from the simulated terminal itself, so the values are known to have arrived and not
  // merely to have been reported as ok.
  const DoorParams written = fleet->State("127.65.0.1")->door;
  EXPECT_EQ(written.unlockDelay, 45);
  EXPECT_EQ(written.sensorMode, 1);
  EXPECT_EQ(fleet->State("127.65.0.1")->addressText, u"2010101010101");
  // Terminals are counted, not steps: the six skipped steps add nothing, and each of the four
  // stopped terminals counts once as failed.
  const RunSummary summary = SummarizeCommission(results);
  EXPECT_EQ(summary.succeeded, 1u);
  EXPECT_EQ(summary.failed, 4u);
}

TEST_F(CommissionTest, ADoorThatAlreadyMatchesIsReadAndNothingMoreIsSent) {
  Begin("127.65.1.1-127.65.1.2", {});
  // Has to follow Begin, which gives every target kWanted. The second target keeps kWanted and
  // shows what the same plan does when the door differs.
  targets[0].door = kSimDoor;
  const Plan plan = *ParseSteps("door");
  const std::vector<CommissionResult> results = RunCommission(plan, targets, CommissionInput{}, RolloutPolicy{});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(Codes("127.65.1.1"), (std::vector<std::uint32_t>{CMD_GET_DOOR_PARAMS}));
  EXPECT_TRUE(results[0].steps[0].unchanged);
  EXPECT_EQ(results[0].status, TargetStatus::Succeeded);
  EXPECT_EQ(StepOutcomeText(results[0].steps[0]), "unchanged (0)");
  EXPECT_EQ(Codes("127.65.1.2"), (std::vector<std::uint32_t>{CMD_GET_DOOR_PARAMS, CMD_SET_DOOR_PARAMS}));
  EXPECT_FALSE(results[1].steps[0].unchanged);
  EXPECT_EQ(StepOutcomeText(results[1].steps[0]), "ok (0)");
}

TEST_F(CommissionTest, TheCanaryAndHaltAfterCountTerminals) {
  const sim::FaultPlan refused = sim::MakeFaultPlan(Fault::BadStatus, 2);
  struct Case {
    const char* name;
    // Zero switches a limit off, for canary and haltAfter alike.
    std::size_t canary;
    std::size_t haltAfter;
    std::map<std::string, std::map<std::uint32_t, sim::FaultPlan>> faults;  // of 127.65.2.1-6
    std::vector<const char*> statuses;
    // Outside the canary, a step goes round the terminals before the next one begins. In "halt
    // after 2" all six are sent verify and .1 fails; then .2 and .3 are sent sync-time and .3
    // fails as the second terminal. The other three keep their single verify, giving 1, 2, 2, 1,
    // 1, 1.
    std::vector<std::size_t> exchanges;  // per terminal
    SkipReason skip;                     // of the terminals skipped
  };
  const Case cases[] = {
      // The canary group runs its whole plan first; its second terminal fails at the second step.
      {"canary", 2, 0, {{"127.65.2.2", {{CMD_SYNC_TIME, refused}}}},
       {"ok", "failed", "skipped", "skipped", "skipped", "skipped"}, {2, 2, 0, 0, 0, 0}, SkipReason::CanaryFailed},
      // One terminal fails at verify, another at sync-time: two terminals, so nothing more starts.
      {"halt after 2", 0, 2, {{"127.65.2.1", {{CMD_VERIFY, refused}}}, {"127.65.2.3", {{CMD_SYNC_TIME, refused}}}},
       {"failed", "ok", "failed", "skipped", "skipped", "skipped"}, {1, 2, 2, 1, 1, 1}, SkipReason::HaltedAfter},
      // Failures of one terminal at each step are one terminal.
      {"no halt", 1, 2, {{"127.65.2.4", {{CMD_SYNC_TIME, refused}}}},
       {"ok", "ok", "ok", "failed", "ok", "ok"}, {2, 2, 2, 2, 2, 2}, SkipReason::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    targets.clear();
    Begin("127.65.2.1-127.65.2.6", c.faults);
    RolloutPolicy policy;
    // One job at a time keeps the counts exact. With more, other terminals could already be under
    // way when the limit is reached.
    policy.jobs = 1;
    policy.canary = c.canary;
    policy.haltAfter = c.haltAfter;
    const std::vector<CommissionResult> results =
        RunCommission(*ParseSteps("verify,sync-time"), targets, CommissionInput{}, policy);
    std::vector<std::string> statuses;
    for (std::size_t i = 0; i < results.size(); ++i) {
      statuses.push_back(StatusName(results[i].status));
      EXPECT_EQ(fleet->Exchanges(targets[i].ip).size(), c.exchanges[i]) << targets[i].ip;
      if (results[i].status == TargetStatus::Skipped) {
        // The last step is the one to look at: a terminal halted midway has verify done and only
        // sync-time skipped.
        const StepResult& last = results[i].steps.back();
        EXPECT_EQ(last.result.skip, c.skip);
        if (c.skip == SkipReason::HaltedAfter) {
          EXPECT_EQ(last.result.message, "skipped: halted after 2 failures");
        }
      }
    }
    EXPECT_EQ(statuses, std::vector<std::string>(c.statuses.begin(), c.statuses.end()));
    // Ends this case's terminals before the next case starts its own on the same six addresses.
    fleet.reset();
  }
}

TEST_F(CommissionTest, StepsAnEarlierRunFinishedAreNotDoneAgain) {
  Begin("127.65.3.1-127.65.3.2", {});
  const Plan plan = *ParseSteps("verify,sync-time,door");
  std::vector<CommissionResult> earlier;
  // One entry per target in the same order, with the plan's steps in each. The door step is left
  // as FreshCommissionResult made it, so it still has to run.
  for (const Target& target : targets) earlier.push_back(FreshCommissionResult(plan, target));
  earlier[0].steps[0].result.status = TargetStatus::Succeeded;  // verify
  earlier[0].steps[1].result.status = TargetStatus::Succeeded;  // sync-time
  earlier[1].steps[0].result.status = TargetStatus::Succeeded;
  earlier[1].steps[1].result.status = TargetStatus::Failed;     // failed then: runs again
  const std::vector<CommissionResult> results =
      RunCommission(plan, targets, CommissionInput{}, RolloutPolicy{}, {}, earlier);
  EXPECT_EQ(Codes("127.65.3.1"), (std::vector<std::uint32_t>{CMD_GET_DOOR_PARAMS, CMD_SET_DOOR_PARAMS}));
  // Only verify is left out here. The failed sync-time is sent again and door follows it, as in a
  // first run.
  EXPECT_EQ(Codes("127.65.3.2"), (std::vector<std::uint32_t>{CMD_SYNC_TIME, CMD_GET_DOOR_PARAMS, CMD_SET_DOOR_PARAMS}));
  EXPECT_TRUE(results[0].steps[0].result.earlier);
  EXPECT_EQ(StepOutcomeText(results[0].steps[1]), "ok, earlier");
  // Steps taken over from the earlier run count towards success just like those done now.
  EXPECT_EQ(results[0].status, TargetStatus::Succeeded);
  EXPECT_EQ(results[1].status, TargetStatus::Succeeded);
}

}  // namespace
