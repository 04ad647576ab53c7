// The card window's job without the window: a sync run on the session's thread against simulated unit stations
// on 127.66.0.0/16, its news per terminal with the first unconfirmed card, the ledger handed back and freed at
// the end, and a stop that lets the exchange in flight finish and sends nothing after it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "card_plan.h"
#include "card_session.h"
#include "scratch_folder.h"
#include "simulated_fleet.h"
#include "simulated_targets.h"
#include "terminal_ports.h"

using protocol::Expected;

namespace {

// The message type of "添加卡".
constexpr std::uint32_t kAddCard = 1201;

std::vector<RosterCard> RosterOf(const std::vector<std::string>& numbers) {
  std::vector<RosterCard> roster;
  for (const std::string& number : numbers) {
    RosterCard card;
    card.number = number;
    card.room = CardRoom{"01", "01", "01", "0101"};  // the unit of the simulated door stations
    roster.push_back(card);
  }
  return roster;
}

class CardSessionTest : public ::testing::Test {
 protected:
  void Begin(const std::string& hosts, const std::map<std::string, sim::TerminalFaults>& faults) {
    sim::FleetOptions options;
    options.hosts = hosts;
    options.commandPort = 0;
    options.messagePort = 0;
    options.faultsByHost = faults;
    fleet = std::make_unique<sim::SimulatedFleet>(options);
    const Expected<void> started = fleet->Start();
    ASSERT_TRUE(started) << started.error();
    protocol::SetTerminalPorts({fleet->CommandPort(), fleet->MessagePort()});
    doors = testfiles::UnitStationsOf(*fleet);
  }
  void TearDown() override { protocol::SetTerminalPorts(protocol::TerminalPorts{}); }

  std::unique_ptr<CardLedger> OpenLedger() {
    auto opened = CardLedger::Open((folder.Path() / "building.ledger").u8string());
    EXPECT_TRUE(opened) << opened.error();
    return opened ? std::move(*opened) : nullptr;
  }
  // Everything the job said, once it has ended (the front end's wake-up is what the test waits for).
  CardJobNews WaitForEnd(CardSession& session) {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(wake.wait_for(lock, std::chrono::seconds(60), [&] { return ended; })) << "the job never ended";
    ended = false;
    return session.TakeNews();
  }
  std::function<void()> Waker() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex);
      ended = true;
      wake.notify_all();
    };
  }
  std::set<std::string> SimCards(const std::string& host) const {
    std::set<std::string> cards;
    const std::optional<sim::TerminalState> state = fleet->State(host);
    if (!state) return cards;
    for (const std::u16string& card : state->cards) cards.insert(std::string(card.begin(), card.end()));
    return cards;
  }

  testfiles::ScratchFolder folder;
  std::unique_ptr<sim::SimulatedFleet> fleet;
  std::vector<Target> doors;
  std::mutex mutex;
  std::condition_variable wake;
  bool ended = false;
};

TEST_F(CardSessionTest, ASyncTellsEachDoorItsCountsAndFirstUnconfirmedCardAndFreesTheLedger) {
  sim::TerminalFaults noMarker;
  noMarker.messageFaults[kAddCard] = sim::MakeFaultPlan(sim::Fault::NoMarker);
  Begin("127.66.0.1-127.66.0.2", {{"127.66.0.2", noMarker}});
  std::unique_ptr<CardLedger> ledger = OpenLedger();
  ASSERT_NE(ledger, nullptr);
  const CardPlan plan = PlanCardSync(doors, RosterOf({"1001", "1002"}), ledger->State());
  ASSERT_EQ(plan.adds, 4u);

  CardSession session(Waker());
  ASSERT_TRUE(session.Start(plan, 4, std::move(ledger)));
  const CardJobNews news = WaitForEnd(session);
  EXPECT_FALSE(session.Running());
  ASSERT_TRUE(news.ended);
  ASSERT_TRUE(news.run.has_value());
  ASSERT_EQ(news.doors.size(), 2u);
  EXPECT_EQ(news.doors[0].done, 2u);
  EXPECT_FALSE(news.doors[0].firstFailure.has_value());
  EXPECT_EQ(news.doors[1].done, 2u);
  ASSERT_TRUE(news.doors[1].firstFailure.has_value());
  EXPECT_EQ(news.doors[1].firstFailure->card, "1001");  // the roster's order, one exchange at a time
  EXPECT_EQ(news.doors[1].firstFailure->result.status, TargetStatus::Failed);
  ASSERT_EQ(news.run->terminals.size(), 2u);
  EXPECT_EQ(news.run->terminals[0].added, 2u);
  EXPECT_EQ(news.run->terminals[1].failed, 2u);

  // What the doors confirmed, and only that, is in the ledger the news hands back, and in its file.
  EXPECT_EQ(SimCards("127.66.0.1"), (std::set<std::string>{"1001", "1002"}));
  EXPECT_EQ(news.ledger.CardsOf("127.66.0.1"), (std::vector<std::string>{"1001", "1002"}));
  EXPECT_TRUE(news.ledger.CardsOf("127.66.0.2").empty());
  // The session let the ledger go at the end: the next job takes it at once.
  std::unique_ptr<CardLedger> again = OpenLedger();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->State(), news.ledger);
  // Nothing new after the end.
  EXPECT_FALSE(session.TakeNews().ended);
}

TEST_F(CardSessionTest, AStopLetsTheExchangeInFlightFinishAndSendsNoOtherCard) {
  sim::TerminalFaults slow;
  slow.messageFault = sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, 200);
  Begin("127.66.1.1-127.66.1.1", {{"127.66.1.1", slow}});
  std::unique_ptr<CardLedger> ledger = OpenLedger();
  ASSERT_NE(ledger, nullptr);
  const CardPlan plan = PlanCardSync(doors, RosterOf({"1", "2", "3", "4", "5", "6"}), ledger->State());

  CardSession session(Waker());
  ASSERT_TRUE(session.Start(plan, 1, std::move(ledger)));
  EXPECT_FALSE(session.Start(plan, 1, std::unique_ptr<CardLedger>())) << "a second job while one runs";
  // The first card's news, then the stop.
  std::size_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (done == 0 && std::chrono::steady_clock::now() < deadline) {
    for (const CardDoorNews& door : session.TakeNews().doors) done = door.done;
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(done, 0u) << "no card was confirmed";
  session.RequestStop();
  EXPECT_TRUE(session.StopRequested());
  const CardJobNews news = WaitForEnd(session);
  ASSERT_TRUE(news.run.has_value());
  const CardDoorResult& door = news.run->terminals.at(0);
  // At most the one in flight at the stop came after the first; the rest were never sent.
  EXPECT_LE(door.added, done + 1);
  EXPECT_EQ(door.added + door.notSent, 6u);
  EXPECT_GT(door.notSent, 0u);
  EXPECT_EQ(fleet->Exchanges("127.66.1.1").size(), door.added);
  EXPECT_EQ(news.ledger.CardsOf("127.66.1.1").size(), door.added);
  EXPECT_EQ(SimCards("127.66.1.1").size(), door.added);
}

}  // namespace
