// halvanectl cards against a building of simulated terminals: the terminals' card sets and the ledger after a
// sync, a second sync that sends nothing, a changed roster, a forgotten terminal, revokes, a terminal that
// refuses a card, a roster with bad rows, the question at a terminal, and a kill in the middle of a sync.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "card_building.h"
#include "child_process.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace clitest {
namespace {

// A building list row per terminal: type, area, building, unit, room.
const CardDoor kUnitStation{"2,01,01,01,0101", {}, {}};  // 单元门口机 of area 01, building 01, unit 01
const CardDoor kOtherUnit{"2,01,01,02,0101", {}, {}};    // 单元门口机 of unit 02
const CardDoor kVilla{"3,01,02,01,0101", {}, {}};        // 别墅机 of room 01-02-01-0101
const CardDoor kGate{"7,01,01,01,0101", {}, {}};         // 围墙机
const CardDoor kIndoor{"1,01,01,01,0101", {}, {}};       // 室内分机: takes no card
const CardDoor kGuard{"6,01,01,01,0101", {}, {}};        // 保安机: takes no card

std::vector<CardDoor> SixDoors() { return {kUnitStation, kOtherUnit, kVilla, kGate, kIndoor, kGuard}; }

// The roster of the six doors: 1005 names the second unit station as a door of its own; 1004 has no room.
std::string Roster(const std::string& prefix) {
  return "卡号,区,栋,单元,房号,持卡人,门口机\r\n"
         "1001,01,01,01,0101,张三,\r\n"
         "1002,01,01,02,0201,李四,\r\n"
         "1003,01,02,01,0101,王五,\r\n"
         "1004,,,,,保安,\r\n"
         "1005,01,01,01,0302,赵六," + prefix + ".2\r\n"
         "门&7,01,01,01,0102,钱七,\r\n";
}

// What each of the six doors holds after a sync of that roster, worked out by hand from the door rule.
const std::vector<CardSet> kSynced = {
    {"1001", "1005", "门&7"},
    {"1002", "1005"},
    {"1003"},
    {"1001", "1002", "1003", "1004", "1005", "门&7"},
    {},
    {},
};

// A ledger's path in the temporary folder, not made yet: the run makes it.
struct FreshLedger {
  explicit FreshLedger(const std::string& name) : file(name, "") { std::filesystem::remove(file.Path()); }
  const std::string& Path() const { return file.Path(); }
  TempFile file;
};

// The cards a door holds, as cards show --door tells them.
CardSet ShownCards(const std::string& ledger, const std::string& ip) {
  const CliRun shown = RunInProcess({"cards", "show", "--ledger", ledger, "--door", ip, "--json"});
  CardSet cards;
  if (shown.status != 0) return {"(cards show failed: " + shown.err + ")"};
  const nlohmann::json document = shown.Json();
  for (const nlohmann::json& entry : document.at("doors").at(0).at("cards")) cards.insert(entry.at("card").get<std::string>());
  return cards;
}

TEST(CardSync, TheTerminalsAndTheLedgerHoldThePlanAndASecondSyncSendsNothing) {
  const std::string prefix = "127.66.1";
  CardBuilding building;
  ASSERT_TRUE(building.Start(prefix, SixDoors()));
  const TempFile roster("roster.csv", Roster(prefix));
  const FreshLedger ledger("sync.ledger");
  const std::vector<std::string> sync =
      building.Args({"cards", "sync", "--roster", roster.Path(), "--ledger", ledger.Path(), "--jobs", "4"});

  const CliRun first = RunInProcess(sync);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(first.out.substr(0, first.out.find('\n')), "plan: add 12 cards and delete 0 on 4 of 6 terminals; 0 unchanged");
  for (std::size_t i = 0; i < building.Size(); ++i) {
    SCOPED_TRACE(building.Ip(i));
    EXPECT_EQ(building.CardsOf(i), kSynced[i]);
    EXPECT_EQ(ShownCards(ledger.Path(), building.Ip(i)), kSynced[i]);
  }
  EXPECT_EQ(building.CardExchanges(0), (std::vector<std::string>{"add 1001", "add 1005", "add 门&7"}));

  building.ClearExchanges();
  const CliRun second = RunInProcess(sync);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out.substr(0, second.out.find('\n')), "plan: add 0 cards and delete 0 on 0 of 6 terminals; 12 unchanged");
  EXPECT_EQ(building.CardExchangeCount(), 0u);

  // 1002 leaves the roster, 1008 comes in its unit: deleted and added where the rule says, the rest untouched.
  std::string changed = Roster(prefix);
  changed.replace(changed.find("1002,01,01,02,0201"), 18, "1008,01,01,02,0301");
  const TempFile changedRoster("changed.csv", changed);
  building.ClearExchanges();
  const CliRun third =
      RunInProcess(building.Args({"cards", "sync", "--roster", changedRoster.Path(), "--ledger", ledger.Path()}));
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(third.out.substr(0, third.out.find('\n')), "plan: add 2 cards and delete 2 on 2 of 6 terminals; 10 unchanged");
  const std::vector<std::string> swap = {"delete 1002", "add 1008"};
  const std::vector<std::vector<std::string>> sent = {{}, swap, {}, swap, {}, {}};
  for (std::size_t i = 0; i < building.Size(); ++i) EXPECT_EQ(building.CardExchanges(i), sent[i]) << building.Ip(i);
  EXPECT_EQ(building.CardsOf(1), (CardSet{"1005", "1008"}));
  EXPECT_EQ(ShownCards(ledger.Path(), building.Ip(3)), (CardSet{"1001", "1003", "1004", "1005", "1008", "门&7"}));

  // A terminal replaced: the ledger forgets it, and the next sync sends it all its cards again, no other.
  const CliRun forget = RunInProcess({"cards", "forget", building.Ip(0), "--ledger", ledger.Path()});
  ASSERT_EQ(forget.status, 0) << forget.err;
  EXPECT_EQ(forget.out, building.Ip(0) + ": the ledger forgets its 3 cards; the next sync sends them again\n");
  EXPECT_EQ(ShownCards(ledger.Path(), building.Ip(0)), CardSet{});
  building.ClearExchanges();
  ASSERT_EQ(RunInProcess(building.Args({"cards", "sync", "--roster", changedRoster.Path(), "--ledger", ledger.Path()})).status, 0);
  EXPECT_EQ(building.CardExchanges(0), (std::vector<std::string>{"add 1001", "add 1005", "add 门&7"}));
  EXPECT_EQ(building.CardExchangeCount(), 3u);
}

// Which terminals a revoke reaches: those the ledger says hold the card; with --every-door, or with no ledger
// yet, every door terminal (unit stations, villa units, gates), never an indoor or guard unit.
TEST(CardSync, ARevokeReachesEveryTerminalHoldingTheCardAndNoOther) {
  const std::string prefix = "127.66.2";
  CardBuilding building;
  ASSERT_TRUE(building.Start(prefix, SixDoors()));
  const TempFile roster("roster.csv", Roster(prefix));
  const std::vector<std::string> deleted = {"delete 1005"};
  const std::vector<std::string> none;
  const struct {
    const char* name;
    bool synced;     // the ledger has the roster's sync
    bool everyDoor;
    std::vector<std::vector<std::string>> sent;  // per terminal
  } cases[] = {
      {"by the ledger", true, false, {deleted, deleted, none, deleted, none, none}},
      {"every door", true, true, {deleted, deleted, deleted, deleted, none, none}},
      {"no ledger yet", false, false, {deleted, deleted, deleted, deleted, none, none}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FreshLedger ledger("revoke.ledger");
    if (c.synced) {
      ASSERT_EQ(RunInProcess(building.Args({"cards", "sync", "--roster", roster.Path(), "--ledger", ledger.Path()})).status, 0);
    }
    building.ClearExchanges();
    std::vector<std::string> revoke = {"cards", "revoke", "1005", "--ledger", ledger.Path()};
    if (c.everyDoor) revoke.push_back("--every-door");
    const CliRun run = RunInProcess(building.Args(revoke));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (std::size_t i = 0; i < building.Size(); ++i) {
      EXPECT_EQ(building.CardExchanges(i), c.sent[i]) << building.Ip(i);
      EXPECT_EQ(building.CardsOf(i).count("1005"), 0u) << building.Ip(i);
    }
    const CliRun shown = RunInProcess({"cards", "show", "--ledger", ledger.Path(), "--card", "1005"});
    EXPECT_EQ(shown.out, "card 1005: on 0 doors\n");
    if (c.synced) {
      EXPECT_EQ(ShownCards(ledger.Path(), building.Ip(0)), (CardSet{"1001", "门&7"}));
    }
  }
}

// A terminal that answers a card's add without the success marker: the card stays out of the ledger, is
// reported as failed on that terminal, and the exit status says so; the next sync tries that card alone again.
TEST(CardSync, ACardATerminalRefusesStaysOutOfTheLedgerAndIsReported) {
  const std::string prefix = "127.66.3";
  std::vector<CardDoor> doors = SixDoors();
  doors[1].refusedCards = {u"1002"};
  doors[3].refusedCards = {u"1003"};
  CardBuilding building;
  ASSERT_TRUE(building.Start(prefix, doors));
  const TempFile roster("roster.csv", Roster(prefix));
  const FreshLedger ledger("refused.ledger");
  const TempFile report("cards-report.json", "");
  const std::vector<std::string> sync = building.Args({"cards", "sync", "--roster", roster.Path(), "--ledger",
                                                       ledger.Path(), "--report", report.Path(), "--report-kind", "cards"});
  const CliRun run = RunInProcess(sync);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("failed: " + prefix + ".2 add 1002: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("failed: " + prefix + ".4 add 1003: "), std::string::npos) << run.err;
  EXPECT_EQ(LedgerCardsOf(ledger.Path(), building.Ip(1)), (CardSet{"1005"}));
  EXPECT_EQ(LedgerCardsOf(ledger.Path(), building.Ip(3)), (CardSet{"1001", "1002", "1004", "1005", "门&7"}));
  EXPECT_EQ(building.CardsOf(1), (CardSet{"1005"}));
  // Per card, the doors holding it now and those where this run failed it.
  const nlohmann::json cards = nlohmann::json::parse(ReadText(report.Path())).at("cards");
  bool reported = false;
  for (const nlohmann::json& card : cards) {
    if (card.at("card") != "1002") continue;
    reported = true;
    EXPECT_EQ(card.at("doors"), nlohmann::json::array({prefix + ".4"}));
    EXPECT_EQ(card.at("failedOn"), nlohmann::json::array({prefix + ".2"}));
  }
  EXPECT_TRUE(reported) << cards.dump();

  building.ClearExchanges();
  EXPECT_EQ(RunInProcess(sync).status, 1);
  const std::vector<std::vector<std::string>> again = {{}, {"add 1002"}, {}, {"add 1003"}, {}, {}};
  for (std::size_t i = 0; i < building.Size(); ++i) EXPECT_EQ(building.CardExchanges(i), again[i]) << building.Ip(i);
}

// Every bad row of a roster is named and nothing is sent; asked to go on, the good rows are sent and the exit
// status still says that rows were left out.
TEST(CardSync, ARosterWithBadRowsNamesEachAndSendsNothingUnlessToldToGoOn) {
  const std::string prefix = "127.66.4";
  CardBuilding building;
  ASSERT_TRUE(building.Start(prefix, SixDoors()));
  const TempFile roster("bad-roster.csv", "card,room,holder\n"
                                          "1001,0101,a\n"
                                          ",0101,b\n"
                                          "1001,0102,c\n" +
                                              std::string(421, '9') + ",0101,d\n"
                                              "1009,0101,e,extra\n"
                                              "1010,01a1,f\n");
  const FreshLedger ledger("bad.ledger");
  const std::vector<std::string> sync = building.Args({"cards", "sync", "--roster", roster.Path(), "--ledger", ledger.Path()});
  const CliRun refused = RunInProcess(sync);
  EXPECT_EQ(refused.status, 2);
  for (const char* line : {" line 3: ", " line 4: ", " line 5: ", " line 6: ", " line 7: "}) {
    EXPECT_NE(refused.err.find(roster.Path() + line), std::string::npos) << line << "\n" << refused.err;
  }
  EXPECT_EQ(refused.err.find(roster.Path() + " line 2: "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("5 rows refused; nothing sent"), std::string::npos) << refused.err;
  EXPECT_EQ(building.CardExchangeCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(ledger.Path()));

  std::vector<std::string> goOn = sync;
  goOn.push_back("--go-on-without-bad-rows");
  const CliRun went = RunInProcess(goOn);
  EXPECT_EQ(went.status, 1) << went.err;
  const std::vector<std::vector<std::string>> sent = {{"add 1001"}, {}, {}, {"add 1001"}, {}, {}};
  for (std::size_t i = 0; i < building.Size(); ++i) EXPECT_EQ(building.CardExchanges(i), sent[i]) << building.Ip(i);
}

// At a terminal the plan is asked about, 否 unless the answer is yes; --yes and a script's run are not asked.
TEST(CardSync, APersonAtATerminalIsAskedBeforeAnythingIsSent) {
  const std::string prefix = "127.66.5";
  CardBuilding building;
  ASSERT_TRUE(building.Start(prefix, {kUnitStation, kGate}));
  const TempFile roster("roster.csv", "card\n1001\n1002\n");
  const struct {
    const char* answer;
    bool yesOption;
    int status;
    std::size_t exchanges;
  } cases[] = {{"\n", false, 1, 0}, {"n\n", false, 1, 0}, {"", false, 1, 0}, {" Yes\n", false, 0, 2}, {"", true, 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("answer '") + c.answer + "'" + (c.yesOption ? " with --yes" : ""));
    const FreshLedger ledger("asked.ledger");
    building.ClearExchanges();
    std::istringstream answers(c.answer);
    cli::ConsoleFacts console;
    console.inIsTerminal = true;
    console.in = &answers;
    std::vector<std::string> args = building.Args({"cards", "sync", "--roster", roster.Path(), "--ledger", ledger.Path()});
    if (c.yesOption) args.push_back("--yes");
    const CliRun run = RunInProcess(args, console);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(building.CardExchangeCount(), c.exchanges);
    EXPECT_EQ(run.err.find("send 2 adds and 0 deletes to 1 terminals? [y/N] ") != std::string::npos, !c.yesOption)
        << run.err;
  }
}

#ifndef _WIN32
// Killed in the middle of a sync: the ledger lost at most the exchange in flight per terminal; the next sync
// repeats no exchange the ledger has confirmed, sends every other, and the terminals end as planned.
TEST(CardSync, AKilledSyncRepeatsNoConfirmedExchangeAndSendsTheRest) {
  const std::string prefix = "127.66.6";
  CardDoor slow = kUnitStation;
  slow.messageFaults[1201] = sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, 150);
  CardDoor slowGate = kGate;
  slowGate.messageFaults[1201] = sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, 150);
  CardBuilding building;
  ASSERT_TRUE(building.Start(prefix, {slow, slow, slowGate}));
  std::string rows = "card,area,building,unit,room\n";
  CardSet planned;
  for (int card = 2001; card <= 2008; ++card) {
    rows += std::to_string(card) + ",01,01,01,0101\n";
    planned.insert(std::to_string(card));
  }
  const TempFile roster("roster.csv", rows);
  const FreshLedger ledger("killed.ledger");
  const std::vector<std::string> sync = building.Args({"cards", "sync", "--roster", roster.Path(), "--ledger", ledger.Path()});

  BackgroundProgram program(sync);
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(building.Fleet().WaitForExchanges(building.Ip(0), 3, 20000));
  program.Signal(SIGKILL);
  ASSERT_EQ(program.Wait(10000).status, -SIGKILL);

  std::vector<CardSet> confirmed;
  std::size_t confirmedInAll = 0;
  for (std::size_t i = 0; i < building.Size(); ++i) {
    SCOPED_TRACE(building.Ip(i));
    confirmed.push_back(LedgerCardsOf(ledger.Path(), building.Ip(i)));
    confirmedInAll += confirmed.back().size();
    CardSet answered;
    for (const std::string& exchange : building.CardExchanges(i)) answered.insert(exchange.substr(4));
    for (const std::string& card : confirmed.back()) EXPECT_EQ(answered.count(card), 1u) << card;
    EXPECT_LE(answered.size(), confirmed.back().size() + 1);  // only the one in flight at the kill
  }
  ASSERT_LT(confirmedInAll, 3 * planned.size());  // the kill came in the middle

  building.ClearExchanges();
  const CliRun resumed = RunInProcess(sync);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  for (std::size_t i = 0; i < building.Size(); ++i) {
    SCOPED_TRACE(building.Ip(i));
    CardSet sentNow;
    for (const std::string& exchange : building.CardExchanges(i)) {
      const std::string card = exchange.substr(4);
      EXPECT_EQ(confirmed[i].count(card), 0u) << "confirmed before the kill, sent again: " << card;
      sentNow.insert(card);
    }
    CardSet all = confirmed[i];
    all.insert(sentNow.begin(), sentNow.end());
    EXPECT_EQ(all, planned);
    EXPECT_EQ(building.CardsOf(i), planned);
    EXPECT_EQ(LedgerCardsOf(ledger.Path(), building.Ip(i)), planned);
  }
}
#endif

}  // namespace
}  // namespace clitest
