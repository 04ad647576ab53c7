// The card window's words and entry rules, as tables: the questions before a job, what a typed or swiped
// number comes to, the room fields, a door's progress row, the status line of an ended job, the import question.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "card_window_words.h"

namespace {

CardPlan PlanOf(std::size_t doors, std::size_t adds, std::size_t removes, std::size_t refused = 0) {
  CardPlan plan;
  plan.doorsWithWork = doors;
  plan.adds = adds;
  plan.removes = removes;
  for (std::size_t i = 0; i < doors + refused; ++i) {
    Target terminal;
    terminal.ip = "127.0.0." + std::to_string(i + 1);
    if (i >= doors) terminal.error = "bad";
    plan.terminals.push_back(terminal);
  }
  return plan;
}

RosterCard CardOf(const std::string& number) {
  RosterCard card;
  card.number = number;
  return card;
}

TEST(CardWindowQuestions, NameTheDoorsAndTheCardsOfThePlan) {
  const struct {
    CardPlan plan;
    const char* question;
  } cases[] = {
      {PlanOf(40, 1000, 3), "将向 40 台门口机添加 1000 张卡、删除 3 张卡，是否继续？"},
      {PlanOf(3, 5, 0), "将向 3 台门口机添加 5 张卡，是否继续？"},
      {PlanOf(2, 0, 4), "将从 2 台门口机删除 4 张卡，是否继续？"},
      {PlanOf(1, 2, 1, 2), "将向 1 台门口机添加 2 张卡、删除 1 张卡（另有 2 台终端无效，不发送），是否继续？"},
  };
  // Refused terminals have no count of their own in these plans. They appear only as extra
  // terminals with an error, and the last row expects the two of them to be named in the question.
  for (const auto& c : cases) EXPECT_EQ(CardSyncQuestion(c.plan), c.question);
  // The cards named are the second argument, not the plan's removals: 2 cards on 4 doors make 8
  // removals, yet the operator is asked about 2 cards.
  EXPECT_EQ(CardRevokeQuestion(PlanOf(4, 0, 8), 2), "将从 4 台门口机删除 2 张卡，是否继续？");
  EXPECT_EQ(CardForgetQuestion(2), "将在台账中清除 2 台门口机的卡记录（它们已重置或更换，不再有卡），"
                                   "下次同步时向它们重新下发全部卡，是否继续？");
  EXPECT_EQ(CardForgottenWords(2), "已标记 2 台门口机为已重置或更换：下次同步时向它们重新下发全部卡");
}

TEST(CardEntry, EachNumberOnceAndWithinAFrame) {
  const std::vector<RosterCard> roster = {CardOf("12345678"), CardOf("0001")};
  const std::string longest(420, '9');  // an add-card frame holds 420 code units
  // The literal "12\xff" "34" is split because a hex escape takes every hex digit that follows it;
  // unsplit, the 3 and 4 would become part of the escape.
  const struct {
    // A std::string and not a pointer, because longest + "9" is a temporary that is gone once the
    // table is built.
    std::string number;
    // The roster index of the row being edited, or nullopt for a new card. Only that row is left
    // out of the duplicate check: 12345678 is accepted while editing row 0, its own, and refused
    // while editing row 1.
    std::optional<std::size_t> editing;
    CardEntryProblem problem;
    const char* words;
  } cases[] = {
      {"87654321", std::nullopt, CardEntryProblem::None, ""},
      {"", std::nullopt, CardEntryProblem::Empty, "卡号为空，未添加"},
      {"12345678", std::nullopt, CardEntryProblem::Duplicate, "卡号 12345678 已在名单中"},
      {"0001", std::nullopt, CardEntryProblem::Duplicate, "卡号 0001 已在名单中"},
      {"1", std::nullopt, CardEntryProblem::None, ""},  // a prefix of a number is another number
      {"12345678", 0, CardEntryProblem::None, ""},      // the edited row keeps its own number
      {"12345678", 1, CardEntryProblem::Duplicate, "卡号 12345678 已在名单中"},
      {"12\xff" "34", std::nullopt, CardEntryProblem::NotText, "卡号含有无法发送的字符，未添加"},
      {longest, std::nullopt, CardEntryProblem::None, ""},
      {longest + "9", std::nullopt, CardEntryProblem::TooLong,
       "卡号 99999999999999999999999999999999… 过长，未添加"},
  };
  for (const auto& c : cases) {
    // Cut to 20 bytes so that a failure on the 420-digit rows stays readable.
    SCOPED_TRACE(c.number.substr(0, 20));
    const CardEntryProblem problem = CheckCardEntry(roster, c.number, c.editing);
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(CardEntryWords(problem, c.number), c.words);
  }
}

TEST(CardEntry, TheRoomFieldsGiveARoomWithTheListsDefaultsOrNone) {
  // Four empty fields mean a card without a room, which is no error. One filled field is enough to
  // make a room, with 01, 01, 01 and 0101 standing in for the empty ones, so building "2" alone
  // gives 01/2/01/0101. Typed text is neither padded nor trimmed: "2" stays "2", and "1 " is
  // refused for its space.
  const struct {
    const char* area;
    const char* building;
    const char* unit;
    const char* room;
    const char* problem;
    const char* added;  // the words for card 42 with that room
  } cases[] = {
      {"", "", "", "", "", "已添加卡号 42（无房号，只开大门）"},
      {"02", "03", "04", "0502", "", "已添加卡号 42（02区03栋04单元0502）"},
      {"", "2", "", "", "", "已添加卡号 42（01区2栋01单元0101）"},
      {"0x", "01", "01", "0101", "区应为数字 (0x)!", ""},
      {"01", "01", "1 ", "0101", "单元应为数字 (1 )!", ""},
      {"01", "01", "01", "01a", "房号应为数字 (01a)!", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.area) + "/" + c.building + "/" + c.unit + "/" + c.room);
    const CardRoomEntry entry = CardRoomOf(c.area, c.building, c.unit, c.room);
    EXPECT_EQ(entry.problem, c.problem);
    // A missing room alone doesn't show a refusal, since the row of empty fields has none either;
    // the problem text is what tells the two apart.
    if (!entry.problem.empty()) {
      EXPECT_FALSE(entry.room.has_value());
      continue;
    }
    RosterCard card = CardOf("42");
    card.room = entry.room;
    EXPECT_EQ(CardAddedWords(card), c.added);
  }
}

TEST(CardWindowRows, ARosterCardShowsItsCellsAndNoRoomAsEmptyCells) {
  RosterCard card = CardOf("12345678");
  card.room = CardRoom{"01", "02", "03", "0304"};
  card.holder = "张三";
  card.note = "备用卡";
  EXPECT_EQ(CardRowWordsOf(card), (CardRowWords{"12345678", "01", "02", "03", "0304", "张三", "备用卡"}));
  EXPECT_EQ(CardRowWordsOf(CardOf("7")), (CardRowWords{"7", "", "", "", "", "", ""}));
}

TEST(CardWindowRows, SortingByAColumnPutsNumbersByValueFirstAndKeepsTiesInOrder) {
  // An empty room argument leaves the card with no room at all, instead of a room whose last part
  // is empty.
  auto cardIn = [](const char* number, const char* room, const char* holder) {
    RosterCard card = CardOf(number);
    if (*room != '\0') card.room = CardRoom{"01", "01", "01", room};
    card.holder = holder;
    return card;
  };
  // The order here matters: 10 stands before 007 in the same room and before A1 with the same
  // holder, so an unstable sort could swap them. As text, 10 would also come before 9, which shows
  // whether numbers are compared by value.
  const std::vector<RosterCard> roster = {cardIn("10", "0102", "乙"), cardIn("9", "", "甲"),
                                          cardIn("A1", "0101", "乙"), cardIn("007", "0102", "")};
  auto numbersSorted = [&](CardColumn column, bool descending) {
    // SortRoster works in place, so each call sorts a fresh copy; otherwise ties would follow the
    // order left by the previous sort.
    std::vector<RosterCard> cards = roster;
    SortRoster(cards, column, descending);
    std::vector<std::string> numbers;
    for (const RosterCard& card : cards) numbers.push_back(card.number);
    return numbers;
  };
  using Numbers = std::vector<std::string>;
  EXPECT_EQ(numbersSorted(kCardColNumber, false), (Numbers{"007", "9", "10", "A1"}));
  // Descending turns the whole order round, so A1, which is not a number, moves from last to
  // first.
  EXPECT_EQ(numbersSorted(kCardColNumber, true), (Numbers{"A1", "10", "9", "007"}));
  // Equal rooms keep the roster's order; no room (an empty cell) after every room.
  EXPECT_EQ(numbersSorted(kCardColRoom, false), (Numbers{"A1", "10", "007", "9"}));
  // Texts as written: the empty cell first, then by their UTF-8 bytes (乙 before 甲).
  EXPECT_EQ(numbersSorted(kCardColHolder, false), (Numbers{"007", "10", "A1", "9"}));
}

TEST(CardWindowRows, ADoorShowsItsProgressAndState) {
  Target door;
  door.ip = "127.0.0.1";
  door.typeCode = "2";
  Target gate = door;
  gate.typeCode = "7";
  Target refused;
  refused.ip = "127.0.0";
  refused.typeCode = "2";
  refused.error = "IP格式错误,请重新输入!";
  refused.fault.problem = TargetProblem::BadIp;
  refused.fault.text = "127.0.0";
  // The added and deleted counts stay unset, because the progress cell is filled from
  // DoorProgress. A failed exchange counts as done there: 3/5 with 1 failed and 2 not sent means
  // the failed one is among the 3.
  auto finished = [](TargetStatus status, std::size_t failed, std::size_t notSent, const char* message) {
    CardDoorResult result;
    result.status = status;
    result.failed = failed;
    result.notSent = notSent;
    result.message = message;
    return result;
  };
  // The card named in a failed row comes from this exchange, with its code in parentheses. The
  // result's own message, "card 3001: refused", is not shown: the row that has it but no exchange
  // gives only the counts.
  CardExchange unconfirmed;
  unconfirmed.card = "3001";
  unconfirmed.result.status = TargetStatus::Failed;
  unconfirmed.result.message = "添加卡失败!";
  unconfirmed.result.code = 1;
  // While no result is there, running decides first: 3/5 with 3 additions and 2 removals planned
  // reads as in progress, not as pending. A door that is not running lists its planned additions
  // and removals, leaving out a zero, and one without such counts reads as waiting. A total of 0
  // reads as nothing to change, both during the run and after success.
  const struct {
    Target terminal;
    DoorProgress progress;
    DoorRowWords words;
  } cases[] = {
      {door, {0, 0, false, std::nullopt, false}, {"127.0.0.1", "单元门口机", "", ""}},
      {door, {0, 5, false, std::nullopt}, {"127.0.0.1", "单元门口机", "0/5", "等待"}},
      {door, {0, 5, false, std::nullopt, true, std::nullopt, 3, 2}, {"127.0.0.1", "单元门口机", "0/5", "待添加 3 张、删除 2 张"}},
      {door, {0, 3, false, std::nullopt, true, std::nullopt, 3, 0}, {"127.0.0.1", "单元门口机", "0/3", "待添加 3 张"}},
      {door, {0, 2, false, std::nullopt, true, std::nullopt, 0, 2}, {"127.0.0.1", "单元门口机", "0/2", "待删除 2 张"}},
      {door, {3, 5, true, std::nullopt, true, std::nullopt, 3, 2}, {"127.0.0.1", "单元门口机", "3/5", "进行中"}},
      {gate, {0, 0, true, std::nullopt}, {"127.0.0.1", "围墙机", "0/0", "无需更改"}},
      {door, {5, 5, false, finished(TargetStatus::Succeeded, 0, 0, "")}, {"127.0.0.1", "单元门口机", "5/5", "成功"}},
      {door, {0, 0, false, finished(TargetStatus::Succeeded, 0, 0, "")}, {"127.0.0.1", "单元门口机", "0/0", "无需更改"}},
      {door, {3, 5, false, finished(TargetStatus::Failed, 1, 2, "card 3001: refused")},
       {"127.0.0.1", "单元门口机", "3/5", "失败：1 张未确认，2 张未发送"}},
      {door, {3, 5, false, finished(TargetStatus::Failed, 1, 0, "card 3001: refused"), true, unconfirmed},
       {"127.0.0.1", "单元门口机", "3/5", "失败：1 张未确认（卡号 3001：添加卡失败! (1)）"}},
      {door, {0, 5, false, finished(TargetStatus::Failed, 0, 5, "")},
       {"127.0.0.1", "单元门口机", "0/5", "失败：5 张未发送"}},
      {door, {0, 5, false, finished(TargetStatus::Skipped, 0, 5, "interrupted")},
       {"127.0.0.1", "单元门口机", "0/5", "跳过：5 张未发送"}},
      {refused, {0, 0, false, std::nullopt, false}, {"127.0.0", "单元门口机", "", "无效：IP格式错误,请重新输入! (127.0.0)"}},
  };
  for (const auto& c : cases) {
    // Traced by the expected state, since nearly all rows share the same address and type.
    SCOPED_TRACE(c.words[kDoorColStatus]);
    EXPECT_EQ(DoorRowWordsOf(c.terminal, c.progress), c.words);
  }
}

TEST(CardWindowStatus, AnEndedJobSaysWhatItDidAndARevokeWhatBecameOfTheRows) {
  CardRunResult run;
  CardDoorResult first;
  first.added = 3;
  first.deleted = 1;
  CardDoorResult second;
  second.added = 2;
  second.failed = 1;
  run.terminals = {first, second};
  // Counts are summed over the terminals: 3 + 2 added, 1 + 0 deleted, 0 + 1 failed. A count of
  // zero is left out, as the unsent cards are here.
  EXPECT_EQ(CardJobEndedWords(run, false, 0), "同步结束：添加 5 张，删除 1 张，失败 1 张");

  CardRunResult revoke;
  CardDoorResult held;
  held.deleted = 2;
  revoke.terminals = {held};
  EXPECT_EQ(CardJobEndedWords(revoke, true, 1), "挂失结束：删除 2 张；所选的 1 张卡已从名单中移除");
  CardDoorResult silent;
  silent.notSent = 1;
  // One unsent removal adds both its count and the closing clause that the next sync will delete
  // what is left.
  revoke.terminals.push_back(silent);
  EXPECT_EQ(CardJobEndedWords(revoke, true, 1),
            "挂失结束：删除 2 张，未发送 1 张；所选的 1 张卡已从名单中移除，未删除的将在下次同步时删除");
  // A ledger error is appended after everything else, so the counts and the fate of the chosen
  // cards are still told.
  revoke.ledgerError = "disk full";
  EXPECT_EQ(CardJobEndedWords(revoke, true, 1),
            "挂失结束：删除 2 张，未发送 1 张；所选的 1 张卡已从名单中移除，未删除的将在下次同步时删除；"
            "台账无法写入，任务已停止：disk full");

  EXPECT_EQ(CardJobRunningWords(false, 120, 1003, false), "正在同步：交换 120/1003");
  EXPECT_EQ(CardJobRunningWords(true, 1, 4, true), "正在挂失：交换 1/4（正在停止）");
}

TEST(CardWindowImport, TheQuestionListsTheBadRowsUpToALimitAndCountsTheRest) {
  Roster roster;
  roster.cards = {CardOf("1"), CardOf("2"), CardOf("3")};
  for (std::size_t line = 2; line < 14; ++line) {
    RosterRowFault fault;
    fault.line = line;
    fault.problem = RosterRowProblem::EmptyNumber;
    roster.refused.push_back(fault);
  }
  const std::string question = RosterImportQuestion(roster, 10);
  const std::string head = "名单中有 12 行有误，不会导入：\n";
  const std::string tail = "……另有 2 行\n是否跳过这些行，导入其余 3 张卡？";
  // Must stop the test here: with a shorter question the unsigned subtraction below would wrap and
  // substr would throw.
  ASSERT_GE(question.size(), head.size() + tail.size());
  EXPECT_EQ(question.substr(0, head.size()), head);
  EXPECT_EQ(question.substr(question.size() - tail.size()), tail);
  // A line per row shown: the head's, ten rows', the count's and the question's.
  EXPECT_EQ(std::count(question.begin(), question.end(), '\n'), 12);
  EXPECT_NE(question.find("第2行"), std::string::npos);
  EXPECT_NE(question.find("第11行"), std::string::npos);
  EXPECT_EQ(question.find("第12行"), std::string::npos);

  // With no skipped rows the second clause is dropped instead of reporting 0.
  EXPECT_EQ(RosterImportedWords(120, 0), "已导入 120 张卡");
  EXPECT_EQ(RosterImportedWords(120, 3), "已导入 120 张卡，跳过有误的 3 行");
}

}  // namespace
