// A card job's plan: a sync adds what the roster gives a terminal and its ledger lacks and deletes what its
// ledger holds and the roster no longer gives, and is empty once done; a revoke goes where the ledger says,
// or to every door terminal when there is no ledger or the user asks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_plan.h"

namespace {

const LedgerClock::time_point kAt = LedgerClock::from_time_t(1714552212);

Target Terminal(std::string ip, std::string type, std::string unit, std::string room, std::string error = {}) {
  Target target;
  target.ip = std::move(ip);
  target.typeCode = std::move(type);
  target.address.unit = std::move(unit);
  target.address.room = std::move(room);
  target.error = std::move(error);
  return target;
}

RosterCard Card(std::string number, std::optional<CardRoom> room) {
  RosterCard card;
  card.number = std::move(number);
  card.room = std::move(room);
  return card;
}

// The building: a unit station of unit 01, the main gate, an indoor unit, a row refused, a villa of room 0102.
std::vector<Target> Building() {
  return {Terminal("127.0.0.2", "2", "01", "0101"), Terminal("127.0.0.7", "7", "01", "0101"),
          Terminal("127.0.0.1", "1", "01", "0101"), Terminal("127.0.0.300", "2", "01", "0101", "bad ip"),
          Terminal("127.0.0.3", "3", "01", "0102")};
}

std::vector<RosterCard> Cards() {
  return {Card("A", CardRoom{"01", "01", "01", "0101"}), Card("B", CardRoom{"01", "01", "01", "0102"}),
          Card("C", std::nullopt), Card("D", CardRoom{"01", "01", "02", "0201"})};
}

struct Work {
  std::vector<std::string> remove;
  std::vector<std::string> add;
  std::size_t unchanged;
};

void ExpectWork(const CardPlan& plan, const std::vector<Work>& expected) {
  ASSERT_EQ(plan.work.size(), expected.size());
  ASSERT_EQ(plan.terminals.size(), expected.size());
  for (std::size_t t = 0; t < expected.size(); ++t) {
    SCOPED_TRACE(plan.terminals[t].ip);
    EXPECT_EQ(plan.work[t].remove, expected[t].remove);
    EXPECT_EQ(plan.work[t].add, expected[t].add);
    EXPECT_EQ(plan.work[t].unchanged, expected[t].unchanged);
  }
}

TEST(CardPlan, SyncAddsWhatTheLedgerLacksDeletesWhatTheRosterNoLongerGives) {
  LedgerState ledger;
  ledger.Add("127.0.0.2", "A", kAt);
  ledger.Add("127.0.0.2", "X", kAt);  // taken off the roster since
  ledger.Add("127.0.0.7", "B", kAt);
  ledger.Add("127.0.0.7", "A", kAt);
  ledger.Add("127.0.0.1", "Z", kAt);  // an indoor unit takes no card
  ledger.Add("127.0.0.300", "Y", kAt);
  const CardPlan plan = PlanCardSync(Building(), Cards(), ledger);
  ExpectWork(plan, {{{"X"}, {"B"}, 1}, {{}, {"C", "D"}, 2}, {{"Z"}, {}, 0}, {{}, {}, 0}, {{}, {"B"}, 0}});
  EXPECT_EQ(plan.adds, 4u);
  EXPECT_EQ(plan.removes, 2u);
  EXPECT_EQ(plan.Exchanges(), 6u);
  EXPECT_EQ(plan.doorsWithWork, 4u);

  // Done as planned, the next sync has nothing to send.
  for (std::size_t t = 0; t < plan.terminals.size(); ++t) {
    for (const std::string& card : plan.work[t].remove) ledger.Remove(plan.terminals[t].ip, card);
    for (const std::string& card : plan.work[t].add) ledger.Add(plan.terminals[t].ip, card, kAt);
  }
  const CardPlan again = PlanCardSync(Building(), Cards(), ledger);
  ExpectWork(again, {{{}, {}, 2}, {{}, {}, 4}, {{}, {}, 0}, {{}, {}, 0}, {{}, {}, 1}});
  EXPECT_EQ(again.Exchanges(), 0u);
  EXPECT_EQ(again.doorsWithWork, 0u);
}

TEST(CardPlan, AnEmptyLedgerSendsEveryCardToItsDoors) {
  const CardPlan plan = PlanCardSync(Building(), Cards(), LedgerState());
  ExpectWork(plan, {{{}, {"A", "B"}, 0}, {{}, {"A", "B", "C", "D"}, 0}, {{}, {}, 0}, {{}, {}, 0}, {{}, {"B"}, 0}});
  EXPECT_EQ(plan.adds, 7u);
  EXPECT_EQ(plan.doorsWithWork, 3u);
}

TEST(CardPlan, RevokeWithALedgerWithoutOneAndToEveryDoor) {
  LedgerState ledger;
  ledger.Add("127.0.0.2", "A", kAt);
  ledger.Add("127.0.0.7", "A", kAt);
  ledger.Add("127.0.0.1", "A", kAt);  // once sent to an indoor unit
  ledger.Add("127.0.0.300", "A", kAt);
  ledger.Add("127.0.0.3", "B", kAt);
  const std::vector<std::string> cards = {"Q", "A", "Q"};
  struct Case {
    const char* kind;
    const LedgerState* ledger;
    bool everyDoor;
    std::vector<Work> work;
    std::size_t removes;
  };
  const Case cases[] = {
      {"where the ledger holds it", &ledger, false, {{{"A"}, {}, 0}, {{"A"}, {}, 0}, {{"A"}, {}, 0}, {{}, {}, 0}, {{}, {}, 0}}, 3},
      {"no ledger: every door terminal", nullptr, false,
       {{{"A", "Q"}, {}, 0}, {{"A", "Q"}, {}, 0}, {{}, {}, 0}, {{}, {}, 0}, {{"A", "Q"}, {}, 0}}, 6},
      {"every door, and where the ledger holds it", &ledger, true,
       {{{"A", "Q"}, {}, 0}, {{"A", "Q"}, {}, 0}, {{"A"}, {}, 0}, {{}, {}, 0}, {{"A", "Q"}, {}, 0}}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const CardPlan plan = PlanCardRevoke(Building(), cards, c.ledger, c.everyDoor);
    ExpectWork(plan, c.work);
    EXPECT_EQ(plan.removes, c.removes);
    EXPECT_EQ(plan.adds, 0u);
  }
}

}  // namespace
