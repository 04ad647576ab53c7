// A step of many exchanges per terminal, as a card job runs it: each terminal's list in order, deletes before
// adds, a terminal given up once it stops answering, a stop between two exchanges; against simulated
// terminals on 127.64.6.0/24.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plan_engine.h"
#include "simulated_fleet.h"
#include "simulated_targets.h"
#include "terminal_ports.h"

using protocol::TerminalPorts;

namespace {

// The same list of card numbers for every terminal.
InputLists CardInputs(const std::vector<std::u16string>& cards) {
  InputLists lists;
  lists.count = [cards](std::size_t) { return cards.size(); };
  lists.input = [cards](std::size_t, std::size_t item) {
    OperationInput input;
    input.cardNumber = cards[item];
    return input;
  };
  return lists;
}

// What the plan's events told, per terminal: "d0 ok", "a2 failed" in the order they came.
struct Told {
  std::mutex mutex;
  std::map<std::size_t, std::vector<std::string>> exchanges;
};

TEST(ListPhaseTest, SendsEachListInOrderAndGivesUpATerminalThatStopsAnswering) {
  const std::string healthy = "127.64.6.1", unreachable = "127.64.6.2", refusesAdds = "127.64.6.3";
  sim::FleetOptions options;
  options.hosts = "127.64.6.1-127.64.6.3";
  options.commandPort = 0;
  options.messagePort = 0;
  options.faultsByHost[unreachable].messageFault = sim::MakeFaultPlan(sim::Fault::Refuse);
  options.faultsByHost[refusesAdds].messageFaults[1201] = sim::MakeFaultPlan(sim::Fault::NoMarker);
  sim::SimulatedFleet building(options);
  ASSERT_TRUE(building.Start());
  const std::vector<Target> terminals = testfiles::UnitStationsOf(building);

  const InputLists deletes = CardInputs({u"900", u"901"});
  const InputLists adds = CardInputs({u"1", u"2", u"3", u"4", u"5", u"6"});
  JobPlan plan;
  plan.steps.push_back(PlanStep{Step::Verify, Operation::DeleteCard, nullptr, false, deletes});
  plan.steps.push_back(PlanStep{Step::Verify, Operation::AddCard, nullptr, false, adds});
  Told told;
  PlanEvents events;
  events.exchanged = [&](std::size_t i, std::size_t s, std::size_t item, const TargetResult& result) {
    const std::lock_guard<std::mutex> lock(told.mutex);
    told.exchanges[i].push_back(std::string(s == 0 ? "d" : "a") + std::to_string(item) +
                                (result.status == TargetStatus::Succeeded ? " ok" : " failed"));
  };
  RolloutPolicy policy;
  policy.ports = TerminalPorts{building.CommandPort(), building.MessagePort()};
  const std::vector<PlanResult> results = RunPlan(plan, terminals, policy, events);
  ASSERT_EQ(results.size(), 3u);

  // Every exchange answered: the whole list, deletes first.
  EXPECT_EQ(told.exchanges[0], (std::vector<std::string>{"d0 ok", "d1 ok", "a0 ok", "a1 ok", "a2 ok", "a3 ok", "a4 ok", "a5 ok"}));
  EXPECT_EQ(results[0].status, TargetStatus::Succeeded);
  EXPECT_EQ(building.State(healthy)->cards, (std::set<std::u16string>{u"1", u"2", u"3", u"4", u"5", u"6"}));

  // No connection: given up after the first exchange; its adds are never begun.
  EXPECT_EQ(told.exchanges[1], (std::vector<std::string>{"d0 failed"}));
  EXPECT_EQ(results[1].status, TargetStatus::Failed);
  EXPECT_EQ(results[1].steps[0].result.code, -1);
  EXPECT_EQ(results[1].steps[1].result.skip, SkipReason::EarlierStepFailed);

  // Answering every add without the marker: given up after five in a row, the sixth not sent.
  EXPECT_EQ(told.exchanges[2], (std::vector<std::string>{"d0 ok", "d1 ok", "a0 failed", "a1 failed", "a2 failed",
                                                         "a3 failed", "a4 failed"}));
  EXPECT_EQ(results[2].steps[0].result.status, TargetStatus::Succeeded);
  EXPECT_EQ(results[2].steps[1].result.status, TargetStatus::Failed);
  EXPECT_EQ(results[2].steps[1].result.code, -2);
  EXPECT_TRUE(building.State(refusesAdds)->cards.empty());
}

TEST(ListPhaseTest, AStopEndsAListBetweenTwoExchanges) {
  sim::FleetOptions options;
  options.hosts = "127.64.6.20";
  options.commandPort = 0;
  options.messagePort = 0;
  sim::SimulatedFleet building(options);
  ASSERT_TRUE(building.Start());
  const std::vector<Target> terminals = testfiles::UnitStationsOf(building);
  JobPlan plan;
  plan.steps.push_back(PlanStep{Step::Verify, Operation::AddCard, nullptr, false, CardInputs({u"1", u"2", u"3"})});
  StopRequest stop;
  std::size_t exchanges = 0;
  PlanEvents events;
  events.exchanged = [&](std::size_t, std::size_t, std::size_t, const TargetResult&) {
    ++exchanges;
    stop.Request();  // after the first card
  };
  RolloutPolicy policy;
  policy.ports = TerminalPorts{building.CommandPort(), building.MessagePort()};
  policy.stop = &stop;
  const std::vector<PlanResult> results = RunPlan(plan, terminals, policy, events);
  EXPECT_EQ(exchanges, 1u);
  EXPECT_EQ(results[0].steps[0].result.status, TargetStatus::Skipped);
  EXPECT_EQ(results[0].steps[0].result.skip, SkipReason::Interrupted);
  EXPECT_EQ(building.State(terminals[0].ip)->cards, (std::set<std::u16string>{u"1"}));
}

}  // namespace
