// The card ledger: its lines as written, the state read back equal, a last line a kill cut short dropped and
// cut off, damage in the middle refused with its line and the file left alone, a terminal forgotten, one job
// at a time, and the state's compact sets against a plain reference under changes in any order.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>

#include "card_ledger.h"
#include "scratch_folder.h"

namespace {

using testfiles::AppendWhole;
using testfiles::ReadWhole;
using testfiles::ScratchFolder;
using testfiles::WriteWhole;

// 2024-05-01T08:30:12Z, and a time with a fraction the ledger keeps to the second.
const LedgerClock::time_point kAt = LedgerClock::from_time_t(1714552212);

// Lines written out by hand, their checksums (CRC-32 of the JSON text) computed apart.
const std::string kHeader = "9b1f89d2 {\"kind\":\"halvanectl card ledger\",\"version\":1}\n";
// Eight hex digits, a blank, the JSON and a line end. A change to the JSON, even to the order of
// its members, needs a new checksum here as well, or the expected file text no longer matches.
const std::string kAdded = "7b2db533 {\"at\":\"2024-05-01T08:30:12.000Z\",\"card\":\"10000001\",\"ip\":\"127.0.0.2\",\"record\":\"added\"}\n";
// One second after kAt, and without a card, since the record covers all that the terminal held.
const std::string kForgotten = "af016893 {\"at\":\"2024-05-01T08:30:13.000Z\",\"ip\":\"127.0.0.2\",\"record\":\"forgotten\"}\n";

// An ASSERT cannot be used in a function that returns a value, so a failed open is noted and null
// is returned. Callers must assert the pointer before they use it. The ledger stays in use until
// that pointer is destroyed.
std::unique_ptr<CardLedger> MustOpen(const std::string& path) {
  protocol::Expected<std::unique_ptr<CardLedger>> opened = CardLedger::Open(path);
  if (!opened) ADD_FAILURE() << opened.error();
  return opened ? std::move(*opened) : nullptr;
}

TEST(CardLedger, LinesAsWrittenAndTheStateReadBackEqual) {
  ScratchFolder folder;
  const std::string path = folder.File("building.ledger");
  // Declared outside the block so that it outlives the ledger, which has to be closed before the
  // same path can be opened again at the end of the test.
  LedgerState written;
  {
    std::unique_ptr<CardLedger> ledger = MustOpen(path);
    ASSERT_TRUE(ledger);
    ASSERT_TRUE(ledger->RecordAdded("127.0.0.2", "10000001", kAt));
    ASSERT_TRUE(ledger->RecordForgotten("127.0.0.2", kAt + std::chrono::seconds(1)));
    // The file is read while the ledger is still open, so a record must have reached it by the
    // time its call returns.
    EXPECT_EQ(ReadWhole(path), kHeader + kAdded + kForgotten);
    // A forgotten terminal can take the same card again. The 2500 milliseconds put this add at
    // 08:30:14.5, to show how the fraction is dropped.
    ASSERT_TRUE(ledger->RecordAdded("127.0.0.2", "10000001", kAt + std::chrono::milliseconds(2500)));
    ASSERT_TRUE(ledger->RecordAdded("127.0.0.10", "10000001", kAt));
    ASSERT_TRUE(ledger->RecordAdded("127.0.0.10", "卡 2", kAt));
    ASSERT_TRUE(ledger->RecordAdded("127.0.0.9", "10000003", kAt));
    ASSERT_TRUE(ledger->RecordDeleted("127.0.0.9", "10000003", kAt));
    written = ledger->State();
    EXPECT_TRUE(ledger->Holds("127.0.0.10", "卡 2"));
    EXPECT_FALSE(ledger->Holds("127.0.0.9", "10000003"));
  }
  EXPECT_EQ(written.Doors(), (std::vector<std::string>{"127.0.0.2", "127.0.0.10"}));
  EXPECT_EQ(written.Cards(), (std::vector<std::string>{"10000001", "卡 2"}));
  EXPECT_EQ(written.CardsOf("127.0.0.10"), (std::vector<std::string>{"10000001", "卡 2"}));
  EXPECT_EQ(written.DoorsHolding("10000001"), (std::vector<std::string>{"127.0.0.2", "127.0.0.10"}));
  EXPECT_EQ(written.EntryCount(), 3u);
  // Kept to the second: 08:30:14.5 is 08:30:14.
  EXPECT_EQ(written.ConfirmedAt("127.0.0.2", "10000001"), kAt + std::chrono::seconds(2));
  EXPECT_EQ(written.ConfirmedAt("127.0.0.9", "10000003"), std::nullopt);

  // Rebuilds the state from the lines alone, replaying the forget, the second add and the delete
  // in file order, and must arrive at what the open ledger held in memory.
  const protocol::Expected<LedgerState> read = CardLedger::Read(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(*read == written);
  std::unique_ptr<CardLedger> reopened = MustOpen(path);
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(reopened->State() == written);
}

// A tail without a line end is what a kill in the middle of a write leaves behind. If its record
// is whole it counts and gets its line end; if not, it is dropped. Blank lines are neither, and
// stay.
TEST(CardLedger, ALastLineCutShortIsDroppedAndCutOffAWholeOneUnendedIsEnded) {
  struct Case {
    const char* kind;
    std::string tail;      // after the header and the added record
    std::string mended;    // the tail once Open has taken the ledger
  };
  const Case cases[] = {
      {"half a record", "af016893 {\"at\":\"2024-05-01T08:", ""},
      {"a frame whose checksum fails", "af016893 {\"at\":\"2024-05-01T08:30:13.000Z\",\"ip\":\"127.0.0.2\",\"rec", ""},
      {"whole but for its line end", kForgotten.substr(0, kForgotten.size() - 1), kForgotten},
      {"blank lines after the last record", "\n\r\n", "\n\r\n"},
      {"a last line longer than any record", std::string(70000, 'x'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ScratchFolder folder;
    const std::string path = folder.File("b.ledger");
    WriteWhole(path, kHeader + kAdded + c.tail);
    // True only for the tail that lacks nothing but its line end. That record counts, so the
    // terminal no longer holds the card; with the other tails the earlier add still stands.
    const bool forgotten = c.mended == kForgotten;
    // Read alone changes nothing.
    const protocol::Expected<LedgerState> read = CardLedger::Read(path);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->Holds("127.0.0.2", "10000001"), !forgotten);
    EXPECT_EQ(ReadWhole(path), kHeader + kAdded + c.tail);

    std::unique_ptr<CardLedger> ledger = MustOpen(path);
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->Holds("127.0.0.2", "10000001"), !forgotten);
    // Open, unlike Read, mends the file: it cuts off the broken tail or adds the lacking line end.
    EXPECT_EQ(ReadWhole(path), kHeader + kAdded + c.mended);
    // The next record must start on a line of its own. Were the broken tail still there, the two
    // would run together into one unreadable line. With four of the five tails the card is already
    // held, and the add is written all the same.
    ASSERT_TRUE(ledger->RecordAdded("127.0.0.2", "10000001", kAt));
    EXPECT_EQ(ReadWhole(path), kHeader + kAdded + c.mended + kAdded);
  }
}

// A cut header still counts as a ledger about to be made, but "hello" does not, so Open must tell
// the start of its own header from foreign text before it writes. The other refusals depend on a
// line that did end: even as the last one it is then refused, not dropped like an unended tail.
TEST(CardLedger, FilesThatAreNoLedgerYetOrNoneAtAll) {
  struct Case {
    const char* kind;
    std::string text;
    LedgerProblem problem;  // None: Open makes it a ledger
    std::size_t line;
    std::string words;
  };
  const Case cases[] = {
      {"an empty file (made, then killed)", "", LedgerProblem::None, 0, ""},
      {"a header cut short", kHeader.substr(0, 20), LedgerProblem::None, 0, ""},
      {"a damaged line in the middle",
       kHeader + kAdded + kAdded.substr(0, 40) + "2" + kAdded.substr(41) + kForgotten, LedgerProblem::Damaged, 3,
       "card ledger L: line 3 is damaged (its checksum fails or it holds no ledger record), so the lines after it "
       "cannot be trusted; it was left as it is"},
      {"a line longer than any record in the middle", kHeader + kAdded + std::string(70000, 'x') + "\n" + kAdded,
       LedgerProblem::Damaged, 3,
       "card ledger L: line 3 is damaged (its checksum fails or it holds no ledger record), so the lines after it "
       "cannot be trusted; it was left as it is"},
      {"a checked line of no known record, last",
       kHeader + "d567cdd9 {\"at\":\"2024-05-01T08:30:12.000Z\",\"card\":\"10000001\",\"ip\":\"127.0.0.2\",\"record\":\"lost\"}\n",
       LedgerProblem::Damaged, 2,
       "card ledger L: line 2 is damaged (its checksum fails or it holds no ledger record), so the lines after it "
       "cannot be trusted; it was left as it is"},
      {"a record whose card is a number",
       kHeader + "693df261 {\"at\":\"2024-05-01T08:30:12.000Z\",\"card\":10000001,\"ip\":\"127.0.0.2\",\"record\":\"added\"}\n",
       LedgerProblem::Damaged, 2,
       "card ledger L: line 2 is damaged (its checksum fails or it holds no ledger record), so the lines after it "
       "cannot be trusted; it was left as it is"},
      {"the building list", "ip,type\n127.0.0.2,2\n", LedgerProblem::NotALedger, 1,
       "card ledger L: this is no card ledger (its first line is no ledger header); it was left as it is"},
      {"one line of text", "hello", LedgerProblem::NotALedger, 1,
       "card ledger L: this is no card ledger (its first line is no ledger header); it was left as it is"},
      {"a newer version", "b032da11 {\"kind\":\"halvanectl card ledger\",\"version\":2}\n" + kAdded,
       LedgerProblem::NewerVersion, 1,
       "card ledger L: written by a newer version of halvanectl (ledger version 2); it was left as it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ScratchFolder folder;
    const std::string path = folder.File("L");
    WriteWhole(path, c.text);
    // Open and Read fill a fault each, so that one cannot pass on what the other left behind.
    LedgerFault fault;
    const protocol::Expected<std::unique_ptr<CardLedger>> opened = CardLedger::Open(path, &fault);
    LedgerFault readFault;
    const protocol::Expected<LedgerState> read = CardLedger::Read(path, &readFault);
    // Open ran first and has already written the header, so Read saw a finished ledger in these
    // cases and its result is not compared. In the refused cases Open changed nothing and both met
    // the same bytes.
    if (c.problem == LedgerProblem::None) {
      ASSERT_TRUE(opened) << opened.error();
      EXPECT_EQ((*opened)->State().EntryCount(), 0u);
      EXPECT_EQ(ReadWhole(path), kHeader);
      continue;
    }
    ASSERT_FALSE(opened);
    EXPECT_EQ(fault.problem, c.problem);
    EXPECT_EQ(fault.line, c.line);
    // The real path differs from run to run, so the error is checked against the text built with
    // that path, and the next line checks the same words with the fixed name L.
    EXPECT_EQ(opened.error(), LedgerErrorText(path, LedgerFaultText(fault)));
    EXPECT_EQ(LedgerErrorText("L", LedgerFaultText(fault)), c.words);
    ASSERT_FALSE(read);
    EXPECT_EQ(readFault.problem, c.problem);
    EXPECT_EQ(readFault.line, c.line);
    // Checked after both calls, so neither may have changed a byte.
    EXPECT_EQ(ReadWhole(path), c.text) << "left as it is";
  }
}

TEST(CardLedger, WordsForTheWindow) {
  EXPECT_EQ(LedgerFaultWords({LedgerProblem::Damaged, 7, 0, {}}), "台账第7行已损坏，其后各行不可信，台账未作改动");
  EXPECT_EQ(LedgerFaultWords({LedgerProblem::InUse, 0, 0, {}}), "台账正被另一个任务使用");
  EXPECT_EQ(LedgerFaultWords({LedgerProblem::NewerVersion, 1, 2, {}}), "台账由更新版本的程序写入（版本 2），未作改动");
}

TEST(CardLedger, MissingOnlyForReadingOpenMakesIt) {
  ScratchFolder folder;
  const std::string path = folder.File("new.ledger");
  LedgerFault fault;
  // Read must not create the file. The Open below has to find nothing there and make the ledger
  // itself.
  const protocol::Expected<LedgerState> read = CardLedger::Read(path, &fault);
  ASSERT_FALSE(read);
  EXPECT_EQ(fault.problem, LedgerProblem::Missing);
  EXPECT_EQ(read.error(), "card ledger " + path + ": there is no such file");
  // The ledger lives only for this statement, so it is closed again before the file is compared. A
  // new one holds its header and no records.
  EXPECT_TRUE(MustOpen(path));
  EXPECT_EQ(ReadWhole(path), kHeader);
}

// Both opens run in one process, so a lock that belongs to the process as a whole would let the
// second one through and fail this test.
TEST(CardLedger, ASecondJobIsRefusedWhileOneHoldsIt) {
  ScratchFolder folder;
  const std::string path = folder.File("b.ledger");
  std::unique_ptr<CardLedger> first = MustOpen(path);
  ASSERT_TRUE(first);
  LedgerFault fault;
  const protocol::Expected<std::unique_ptr<CardLedger>> second = CardLedger::Open(path, &fault);
  ASSERT_FALSE(second);
  EXPECT_EQ(fault.problem, LedgerProblem::InUse);
  EXPECT_EQ(second.error(), "card ledger " + path + ": in use by another running job");
  // Reading for a listing needs no lock.
  EXPECT_TRUE(CardLedger::Read(path));
  // Destroying the ledger is what gives the file up; without this the open below would be refused
  // too.
  first.reset();
  EXPECT_TRUE(MustOpen(path));
}

TEST(CardLedger, ForgottenTerminalHoldsNothingOthersKeepTheirs) {
  ScratchFolder folder;
  const std::string path = folder.File("b.ledger");
  {
    std::unique_ptr<CardLedger> ledger = MustOpen(path);
    ASSERT_TRUE(ledger);
    // The two terminals' records alternate in the file, so the forget has to pick out entries by
    // address and cannot drop a run of lines.
    for (const char* card : {"1", "2", "3"}) {
      ASSERT_TRUE(ledger->RecordAdded("127.0.0.2", card, kAt));
      ASSERT_TRUE(ledger->RecordAdded("127.0.0.3", card, kAt));
    }
    ASSERT_TRUE(ledger->RecordForgotten("127.0.0.2", kAt));
    EXPECT_TRUE(ledger->State().CardsOf("127.0.0.2").empty());
  }
  const protocol::Expected<LedgerState> read = CardLedger::Read(path);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->CardsOf("127.0.0.2").empty());
  EXPECT_EQ(read->CardsOf("127.0.0.3"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(read->Doors(), std::vector<std::string>{"127.0.0.3"});
}

TEST(LedgerState, AgreesWithAPlainSetUnderChangesInAnyOrder) {
  // A fixed pseudo-random walk of adds, removes and forgets over 3 terminals and 3,000 cards: enough for
  // many merges of the unsorted tail and of removed entries.
  LedgerState state;
  std::map<std::string, std::map<std::string, std::int64_t>> reference;
  std::uint32_t seed = 12345;
  // The multiplication wraps at 32 bits, which is defined for unsigned numbers, so the walk is the
  // same on every run. The low bits of such a generator repeat after a few steps; the shift drops
  // them before the remainder is taken. The bound must not be zero.
  auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  const std::string doors[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
  for (int step = 0; step < 60000; ++step) {
    const std::string& door = doors[next(3)];
    const std::string card = "C" + std::to_string(next(3000));
    const std::uint32_t what = next(100);
    // Every step has its own second, so adding a held card again must replace its time. A state
    // that kept the first one would fail the comparison of times below.
    const std::int64_t second = 1714552212 + step;
    // Out of 100 draws 60 add, 39 remove and one may forget, and that only once in 20. Over 60,000
    // steps this makes about 30 forgets, so the sets have room to grow in between.
    if (what < 60) {
      state.Add(door, card, LedgerClock::from_time_t(second));
      reference[door][card] = second;
    } else if (what < 99) {
      // Many of these cards are not held at that moment. Erasing an absent key does nothing in the
      // map, and the state must treat it the same way.
      state.Remove(door, card);
      reference[door].erase(card);
    } else if (next(20) == 0) {
      state.Forget(door);
      reference[door].clear();
    }
  }
  std::size_t entries = 0;
  for (const std::string& door : doors) {
    std::vector<std::string> cards;
    // The map hands out its cards in text order, so CardsOf must return them sorted as well,
    // whatever order they were added in.
    for (const auto& [card, second] : reference[door]) {
      cards.push_back(card);
      ASSERT_EQ(state.ConfirmedAt(door, card), LedgerClock::from_time_t(second)) << door << " " << card;
    }
    EXPECT_EQ(state.CardsOf(door), cards) << door;
    entries += cards.size();
  }
  // Cards added twice or already removed must not be counted, even while their entries wait to be
  // merged.
  EXPECT_EQ(state.EntryCount(), entries);
  // Settling works on a copy, so the original keeps whatever unmerged entries it has. The two must
  // still be equal: the comparison is about what is held, not how it is stored.
  LedgerState settled = state;
  settled.Settle();
  EXPECT_TRUE(settled == state);
}

// Only an extension of the last path part is replaced. The dot in the folder "a.b" is left alone,
// and a name without an extension has ".ledger" added.
TEST(CardLedger, ADefaultLedgerBesideTheBuildingList) {
  EXPECT_EQ(DefaultLedgerPath("/site/building.csv"), "/site/building.ledger");
  EXPECT_EQ(DefaultLedgerPath("楼栋"), "楼栋.ledger");
  EXPECT_EQ(DefaultLedgerPath("a.b/list.txt"), "a.b/list.ledger");
}

}  // namespace
