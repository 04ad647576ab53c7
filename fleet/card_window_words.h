// The card window's words, in Chinese and in the dialog's style: the roster's and the doors' columns, what a
// typed or swiped card number comes to, the questions before a sync or a revoke, and the status lines. The
// window only shows them, so the rules stay portable and tested without a window. UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card_plan.h"
#include "card_roster.h"
#include "card_run.h"
#include "target.h"

// The roster list's columns, in order.
enum CardColumn : std::size_t {
  kCardColNumber, kCardColArea, kCardColBuilding, kCardColUnit, kCardColRoom, kCardColHolder, kCardColNote,
  kCardColumnCount
};
extern const std::array<std::string_view, kCardColumnCount> kCardColumnTitles;  // 卡号, 区, 栋, 单元, 房号, 持卡人, 备注
using CardRowWords = std::array<std::string, kCardColumnCount>;
// A roster card as its row shows it: the room's four cells empty for a card without a room.
CardRowWords CardRowWordsOf(const RosterCard& card);

// The roster sorted by a column's cells, stable: cells of digits only by their value ("9" before "10", "007"
// as 7), before other texts, which go as written; descending reverses that order.
void SortRoster(std::vector<RosterCard>& cards, CardColumn column, bool descending);

// The doors' progress list's columns, in order.
enum DoorColumn : std::size_t { kDoorColIp, kDoorColType, kDoorColProgress, kDoorColStatus, kDoorColumnCount };
extern const std::array<std::string_view, kDoorColumnCount> kDoorColumnTitles;  // 设备IP, 设备类型, 进度, 状态
using DoorRowWords = std::array<std::string, kDoorColumnCount>;

// What the window knows of one terminal of a card job.
struct DoorProgress {
  std::size_t done = 0;   // exchanges ended so far
  std::size_t total = 0;  // exchanges the plan gives it
  bool running = false;   // the job runs and has not finished this terminal yet
  std::optional<CardDoorResult> result{};
  bool planned = true;  // false before any plan: only the address and type are shown
  std::optional<CardExchange> firstFailure{};  // its first exchange without the confirmation, if any
  std::size_t adds = 0;     // of total: the plan's adds and deletes, shown until the terminal starts
  std::size_t removes = 0;
};
// "127.0.0.1", "单元门口机", "3/5", "进行中"; before the job its plan ("待添加 3 张、删除 2 张"); a failed terminal names its first unconfirmed card and the
// dialog's words for it ("失败：1 张未确认（卡号 3001：添加卡失败! (1)）"), a refused one why it gets nothing.
DoorRowWords DoorRowWordsOf(const Target& terminal, const DoorProgress& progress);

// Why a number typed, swiped or edited into the window's roster is not taken.
enum class CardEntryProblem { None, Empty, TooLong, NotText, Duplicate };
// The number as a row of a roster file would be checked, and never a second row of one number. editing: the
// row whose number is being changed (it may keep its own number).
CardEntryProblem CheckCardEntry(const std::vector<RosterCard>& roster, std::string_view number,
                                std::optional<std::size_t> editing = std::nullopt);
// "卡号 12345678 已在名单中"; a long number is cut to its first characters.
std::string CardEntryWords(CardEntryProblem problem, std::string_view number);

// The room fields beside the swipe field (区, 栋, 单元, 房号) as a card's room: none when all four are empty,
// else the building list's default for an empty part. Why not: "栋应为数字 (0x)!".
struct CardRoomEntry {
  std::optional<CardRoom> room;
  std::string problem;  // empty when the fields are good
};
CardRoomEntry CardRoomOf(const std::string& area, const std::string& building, const std::string& unit,
                         const std::string& room);

// A card taken from the swipe field: "已添加卡号 12345678（01区01栋01单元0101）".
std::string CardAddedWords(const RosterCard& card);

// Importing a roster with bad rows: each row's fault (at most `shown` of them, then how many more), and the
// question whether to take the good rows without them.
std::string RosterImportQuestion(const Roster& roster, std::size_t shown = 10);
// "已导入 120 张卡" with "，跳过有误的 3 行" when rows were left out.
std::string RosterImportedWords(std::size_t cards, std::size_t skipped);

// The question before a sync: "将向 40 台门口机添加 1000 张卡、删除 3 张卡，是否继续？" (a part with nothing
// to send is left out), with the terminals that are refused and get nothing.
std::string CardSyncQuestion(const CardPlan& plan);
// The question before a revoke: "将从 4 台门口机删除 2 张卡，是否继续？".
std::string CardRevokeQuestion(const CardPlan& plan, std::size_t cards);
// Nothing to send: a sync whose roster and ledger agree, a revoke of cards no door holds.
inline constexpr std::string_view kSyncNothingWords = "名单与台账一致，无需同步";
inline constexpr std::string_view kRevokeNothingWords = "台账中没有门口机持有所选的卡，无需删除";
// The card window was opened with an empty terminal list.
inline constexpr std::string_view kNoDoorsWords = "批量配置窗口的终端列表为空：请先在其中导入或添加门口机，再打开本窗口";

// Terminals reset or replaced hold no card any more: the question before the ledger forgets theirs, and what
// was done ("已标记 2 台门口机……").
std::string CardForgetQuestion(std::size_t doors);
std::string CardForgottenWords(std::size_t doors);

// The status line of a running job: "正在同步：交换 120/1003（停止中）".
std::string CardJobRunningWords(bool revoke, std::size_t done, std::size_t total, bool stopping);
// The status line of an ended job: "同步结束：添加 1000 张，删除 3 张，失败 1 张，未发送 2 张" (the counts of
// the run; failed and not sent only when not 0), and after a revoke what became of the roster's rows.
std::string CardJobEndedWords(const CardRunResult& run, bool revoke, std::size_t rowsRemoved);
