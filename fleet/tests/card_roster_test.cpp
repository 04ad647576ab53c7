// The access-card roster: every kind of bad row named with its line and reason in both front ends' words,
// the faults that refuse a whole roster, the line ends and headers a spreadsheet may write, and the roster
// written out for export read back to the same cards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_roster.h"

namespace {

// The cards of a roster as one line each, so that a mismatch shows the whole card.
std::vector<std::string> Described(const std::vector<RosterCard>& cards) {
  std::vector<std::string> lines;
  for (const RosterCard& card : cards) {
    // The line number comes first, so a test also checks which line of the text a card was read
    // from. Doors end in a semicolon each, which leaves nothing after the last bar when there are
    // none.
    std::string line = std::to_string(card.line) + "|" + card.number + "|";
    line += card.room ? card.room->area + "-" + card.room->building + "-" + card.room->unit + "-" + card.room->room
                      : std::string("no room");
    line += "|" + card.holder + "|" + card.note + "|";
    for (const std::string& door : card.doors) line += door + ";";
    lines.push_back(line);
  }
  return lines;
}

TEST(Roster, EveryKindOfBadRowIsRefusedWithItsLineAndReason) {
  const std::string header = "卡号,区,栋,单元,房号,持卡人,门口机\n";
  const std::string good = "10000001,01,02,03,0304,张三,\n";  // line 2
  struct Case {
    const char* kind;
    std::string row;  // line 3
    RosterRowProblem problem;
    std::string english;
    std::string chinese;
  };
  const Case cases[] = {
      {"empty number", ",01,01,01,0101,李四,\n", RosterRowProblem::EmptyNumber, "cards.csv line 3: the card number is empty",
       "第3行：卡号为空"},
      {"duplicate of the first line", "10000001,01,01,01,0101,王五,\n", RosterRowProblem::DuplicateNumber,
       "cards.csv line 3: card 10000001 is listed twice (first on line 2)", "第3行：卡号 10000001 重复（第2行已有）"},
      {"421 units: too long for an add", std::string(421, '7') + ",,,,,,\n", RosterRowProblem::TooLong,
       "cards.csv line 3: the card number is too long to send (a card frame holds 420 UTF-16 code units for an add, "
       "447 for a delete, with & < > \" ' counted escaped)",
       "第3行：卡号过长（添加卡最多 420 个字符）"},
      {"not UTF-8", "1000\xff,,,,,,\n", RosterRowProblem::NotUtf8, "cards.csv line 3: the card number is not UTF-8 text",
       "第3行：卡号不是有效的UTF-8文字"},
      {"extra fields", "10000002,01,01,01,0101,赵六,,备用\n", RosterRowProblem::ExtraFields,
       "cards.csv line 3: 8 fields, but the header names 7", "第3行：有 8 列，表头只有 7 列"},
      {"bad room", "10000003,01,A1,01,0101,,\n", RosterRowProblem::BadRoom, "cards.csv line 3: building 'A1' is not a number",
       "第3行：栋 A1 不是数字"},
      {"blank in a room part", "10000003,01,01,01, 101,,\n", RosterRowProblem::BadRoom,
       "cards.csv line 3: room ' 101' is not a number", "第3行：房号  101 不是数字"},
      {"bad door", "10000004,,,,,,127.0.0.1;127.0.0.300\n", RosterRowProblem::BadDoor,
       "cards.csv line 3: door '127.0.0.300' is no IPv4 address", "第3行：门口机 127.0.0.300 不是IP地址"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Roster roster = ReadRoster(header + good + c.row);
    EXPECT_EQ(roster.fault.problem, RosterProblem::None);
    // Exactly the good card, so nothing of the refused row may have slipped in.
    EXPECT_EQ(Described(roster.cards), std::vector<std::string>{"2|10000001|01-02-03-0304|张三||"});
    ASSERT_EQ(roster.refused.size(), 1u);
    EXPECT_EQ(roster.refused[0].line, 3u);
    EXPECT_EQ(roster.refused[0].problem, c.problem);
    EXPECT_EQ(RosterRowFaultText(roster.refused[0], "cards.csv"), c.english);
    EXPECT_EQ(RosterRowFaultWords(roster.refused[0]), c.chinese);
  }
}

// 420 characters is the last length accepted, one less than the refused case above. The second
// card's row has four fields under two headings, but the extra ones are empty, as spreadsheets
// like to leave them, and so do not count as extra fields.
TEST(Roster, ALongestNumberTheFrameHoldsAndEmptyCellsAfterTheHeaderAreFine) {
  const std::string longest(420, '7');
  const Roster roster = ReadRoster("card,holder\n" + longest + ",A\n10000001,B,,\n");
  EXPECT_EQ(roster.fault.problem, RosterProblem::None);
  EXPECT_TRUE(roster.refused.empty());
  EXPECT_EQ(Described(roster.cards), (std::vector<std::string>{"2|" + longest + "|no room|A||", "3|10000001|no room|B||"}));
}

TEST(Roster, ARefusedRowStillTakesItsNumberSoItsSecondRowIsNamed) {
  const Roster roster = ReadRoster("卡号,房号,门口机\n10000001,x,\n10000001,0101,\n");
  ASSERT_EQ(roster.refused.size(), 2u);
  EXPECT_EQ(roster.refused[0].problem, RosterRowProblem::BadRoom);
  EXPECT_EQ(roster.refused[1].problem, RosterRowProblem::DuplicateNumber);
  EXPECT_EQ(roster.refused[1].firstLine, 2u);
  EXPECT_TRUE(roster.cards.empty());
}

// The quoted number ends in a blank, which is kept, so it is another card and no duplicate.
// Trimming here would merge two numbers into one.
TEST(Roster, NumbersCompareExactlyAsWrittenBlanksIncluded) {
  const Roster roster = ReadRoster("卡号\n10000001\n\"10000001 \"\n");
  EXPECT_TRUE(roster.refused.empty());
  EXPECT_EQ(Described(roster.cards), (std::vector<std::string>{"2|10000001|no room|||", "3|10000001 |no room|||"}));
}

// Such a fault stops the reading: there are neither cards nor refused rows, even when some rows
// would have been fine by themselves.
TEST(Roster, WholeRosterFaults) {
  struct Case {
    const char* kind;
    std::string text;
    RosterProblem problem;
    std::string english;
    std::string chinese;
  };
  const Case cases[] = {
      {"nothing", "", RosterProblem::Empty, "cards.csv: empty (no header row, no card rows)", "名单为空"},
      {"blank lines", "\r\n,,\r\n", RosterProblem::Empty, "cards.csv: empty (no header row, no card rows)", "名单为空"},
      {"only a header", "卡号,持卡人\r\n\r\n", RosterProblem::OnlyHeader, "cards.csv: no card rows (only a header)",
       "名单只有表头，没有卡"},
      {"no number column", "\n持卡人,备注\n张三,x\n", RosterProblem::NoNumberColumn,
       "cards.csv line 2: the header names no card number column (card, 卡号)", "第2行：表头没有卡号列"},
      {"column named twice", "卡号,Card Number\n1,2\n", RosterProblem::ColumnNamedTwice,
       "cards.csv line 1: column 'Card Number' is named twice", "第1行：列 Card Number 重复"},
      {"unknown column", "卡号,phone\n1,2\n", RosterProblem::UnknownColumn,
       "cards.csv line 1: column 'phone' is none of card, area, building, unit, room, holder, note, doors (卡号, 区, "
       "栋, 单元, 房号, 持卡人, 备注, 门口机)",
       "第1行：未知的列 phone（可用：卡号、区、栋、单元、房号、持卡人、备注、门口机）"},
      {"unnamed column between named ones", "卡号,,持卡人\n1,,A\n", RosterProblem::UnknownColumn,
       "cards.csv line 1: a column between named ones has no name", "第1行：表头有空列名"},
      {"quote left open", "卡号,持卡人\n1,\"张\n", RosterProblem::UnclosedQuote,
       "cards.csv line 2: a quoted field is not closed", "第2行：引号未闭合"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Roster roster = ReadRoster(c.text);
    EXPECT_EQ(roster.fault.problem, c.problem);
    EXPECT_TRUE(roster.cards.empty());
    EXPECT_TRUE(roster.refused.empty());
    EXPECT_EQ(RosterFaultText(roster.fault, "cards.csv"), c.english);
    EXPECT_EQ(RosterFaultWords(roster.fault), c.chinese);
  }
}

TEST(Roster, LineEndsByteOrderMarkAndHeadersInEitherLanguage) {
  const std::vector<std::string> expected = {"2|10000001|01-02-03-0304|张三|新住户|", "3|10000002|01-01-01-0101|||",
                                             "4|10000003|no room|保安|大门|127.0.0.7;127.0.0.8;",
                                             "5|10000004|01-01-01-0101|||"};
  // The heading ends in a full-width colon, and the doors are quoted with a blank after the
  // semicolon. Neither may change the result.
  const std::string chinese[] = {"卡号：,区,栋,单元,房号,持卡人,备注,门口机", "10000001,01,02,03,0304,张三,新住户,",
                                 "10000002,,,,0101,,,", "10000003,,,,,保安,大门,\"127.0.0.7; 127.0.0.8\"",
                                 "10000004,01,,,,,,"};
  // Case, underscores and blanks around a heading do not matter, and the full-width semicolon
  // separates doors like the plain one.
  const std::string english[] = {" Card_Number ,AREA,building,Unit,room,Holder,note,doors",
                                 "10000001,01,02,03,0304,张三,新住户,", "10000002,,,,0101,,,",
                                 "10000003,,,,,保安,大门,127.0.0.7；127.0.0.8", "10000004,01,,,,,,"};
  struct Case {
    const char* kind;
    const std::string* lines;
    std::string start;
    std::string end;
  };
  const Case cases[] = {
      {"Chinese, BOM and CRLF", chinese, "\xEF\xBB\xBF", "\r\n"}, {"Chinese, LF", chinese, "", "\n"},
      {"Chinese, CR", chinese, "", "\r"},  {"English, BOM and LF", english, "\xEF\xBB\xBF", "\n"},
      {"English, CRLF", english, "", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::string text = c.start;
    // One header and four cards. The pointer carries no length, so this count has to match both
    // arrays if a row is added.
    for (int i = 0; i < 5; ++i) text += c.lines[i] + c.end;
    const Roster roster = ReadRoster(text);
    EXPECT_EQ(roster.fault.problem, RosterProblem::None);
    EXPECT_TRUE(roster.refused.empty());
    EXPECT_EQ(Described(roster.cards), expected);
  }
}

// Written and read back, the cards must be the same, so the export cannot alter a text to suit a
// spreadsheet.
TEST(Roster, TheExportIsReadBackToTheSameCards) {
  std::vector<RosterCard> cards(3);
  cards[0].number = "10000001";
  cards[0].room = CardRoom{"01", "02", "03", "0304"};
  cards[0].holder = "张三";
  cards[0].note = "新住户, 3楼";
  cards[1].number = " 2 ";
  cards[1].holder = "=HYPERLINK(\"x\")";
  cards[1].doors = {"127.0.0.7", "127.0.0.8"};
  cards[2].number = "10000003";
  cards[2].room = CardRoom{"01", "01", "01", "0101"};
  const std::string text = RosterText(cards);
  // The note is quoted for its comma, " 2 " to protect its blanks, and the holder for its quotes,
  // which are doubled. The "=" gets no apostrophe, unlike in the reports, because it would come
  // back as part of the name. The third room is written out in full although it equals what an
  // empty part is read as.
  EXPECT_EQ(text,
            "\xEF\xBB\xBF卡号,区,栋,单元,房号,持卡人,备注,门口机\r\n"
            "10000001,01,02,03,0304,张三,\"新住户, 3楼\",\r\n"
            "\" 2 \",,,,,\"=HYPERLINK(\"\"x\"\")\",,127.0.0.7;127.0.0.8\r\n"
            "10000003,01,01,01,0101,,,\r\n");
  const Roster back = ReadRoster(text);
  EXPECT_EQ(back.fault.problem, RosterProblem::None);
  EXPECT_TRUE(back.refused.empty());
  // The line numbers come from reading, starting at 2 after the header; the cards that were
  // exported had none set.
  EXPECT_EQ(Described(back.cards), (std::vector<std::string>{"2|10000001|01-02-03-0304|张三|新住户, 3楼|",
                                                             "3| 2 |no room|=HYPERLINK(\"x\")||127.0.0.7;127.0.0.8;",
                                                             "4|10000003|01-01-01-0101|||"}));
}

// What counts is the length after escaping, in the form the frame carries: 84 times the five
// characters of "&amp;" is exactly 420, while 85 times is 425 and too long. The last number is the
// first byte of a two-byte UTF-8 character without its second.
TEST(Roster, OneNumberCheckedAsTheWindowTakesATypedOrSwipedCard) {
  struct Case {
    std::string number;
    std::optional<RosterRowProblem> problem;
  };
  const Case cases[] = {
      {"10000001", std::nullopt},
      {"", RosterRowProblem::EmptyNumber},
      {std::string(420, '1'), std::nullopt},
      {std::string(421, '1'), RosterRowProblem::TooLong},
      // "&" goes out as "&amp;": 84 of them are 420 units, 85 are too many.
      {std::string(84, '&'), std::nullopt},
      {std::string(85, '&'), RosterRowProblem::TooLong},
      {"\xc3", RosterRowProblem::NotUtf8},
  };
  for (const Case& c : cases) {
    // Traced by size, since the numbers themselves may be hundreds of characters long or no valid
    // text.
    SCOPED_TRACE(c.number.size());
    EXPECT_EQ(CheckRosterNumber(c.number), c.problem);
  }
}

}  // namespace
