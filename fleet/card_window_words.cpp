// The card window's words: columns, entry checks, questions and status lines, from the card job's types.
#include "card_window_words.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "target_validation.h"
#include "window_words.h"

// The titles stand in the order of CardColumn, because a column's enum value is also its place in
// this array and in CardRowWords. A title left out would compile and leave the last column with an
// empty heading, so change the enum and this list together.
const std::array<std::string_view, kCardColumnCount> kCardColumnTitles = {"卡号", "区", "栋", "单元",
                                                                         "房号", "持卡人", "备注"};
// Same rule with DoorColumn: the enum value is the place, so the order here must follow the enum.
const std::array<std::string_view, kDoorColumnCount> kDoorColumnTitles = {"设备IP", "设备类型", "进度", "状态"};

namespace {

// A number in a sentence: long ones (a pasted line, say) cut so the message stays readable.
constexpr std::size_t kShownNumberCharacters = 32;

// Takes a whole number when it has 32 characters or fewer; a longer one becomes its first 32
// characters and "…". Characters are counted, not bytes, so a pasted Chinese text of 32 characters
// (96 bytes) is still shown whole.
std::string ShownNumber(std::string_view number) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < number.size(); ++i) {
    // Counts UTF-8 lead bytes, so a cut never splits a character.
    if ((static_cast<unsigned char>(number[i]) & 0xC0) == 0x80) continue;
    // The count is compared before it grows, so this is true at the start of the 33rd character; i
    // is then the byte where that character begins, and the cut keeps exactly the 32 before it.
    if (characters++ == kShownNumberCharacters) return std::string(number.substr(0, i)) + "…";
  }
  return std::string(number);
}

// The status cell, decided from the strongest fact down: a bad terminal, no plan yet, a plan
// without a result, then the result. The order matters, as a later test relies on the earlier ones
// having failed.
std::string DoorStateWords(const Target& terminal, const DoorProgress& progress) {
  if (!terminal.error.empty()) return "无效：" + WindowFaultWords(terminal.fault, terminal.error);
  if (!progress.planned) return {};
  if (!progress.result) {
    // Tested before running, so a terminal the plan gives no exchanges reads as needing no change
    // even while the job is busy with others.
    if (progress.total == 0) return "无需更改";
    if (progress.running) return "进行中";
    // Not running and no result: the plan's own counts are shown, with a kind that has no cards
    // left out.
    if (progress.adds > 0 && progress.removes > 0) {
      return fmt::format("待添加 {} 张、删除 {} 张", progress.adds, progress.removes);
    }
    if (progress.adds > 0) return fmt::format("待添加 {} 张", progress.adds);
    if (progress.removes > 0) return fmt::format("待删除 {} 张", progress.removes);
    return "等待";
  }
  // From here on the terminal has its final result, so the running flag and the planned counts no
  // longer matter.
  const CardDoorResult& result = *progress.result;
  std::string words;
  switch (result.status) {
    case TargetStatus::Succeeded: return progress.total == 0 ? "无需更改" : "成功";
    case TargetStatus::Failed:
      words = "失败";
      if (result.failed > 0) words += fmt::format("：{} 张未确认", result.failed);
      // The separator depends on whether the unconfirmed count came first: failed 1 and notSent 2
      // give "失败：1 张未确认，2 张未发送", while notSent 2 alone gives "失败：2 张未发送".
      if (result.notSent > 0) words += fmt::format("{}{} 张未发送", result.failed > 0 ? "，" : "：", result.notSent);
      // The dialog's words for the first card it did not confirm (the run's own message is halvanectl's).
      if (progress.firstFailure) {
        words += fmt::format("（卡号 {}：{}）", ShownNumber(progress.firstFailure->card),
                             WindowResultWords(progress.firstFailure->result));
      }
      return words;
    case TargetStatus::Skipped:
      return result.notSent > 0 ? fmt::format("跳过：{} 张未发送", result.notSent) : std::string("跳过");
    default: return std::string(WindowStatusWords(result.status));
  }
}

}  // namespace

CardRowWords CardRowWordsOf(const RosterCard& card) {
  CardRowWords words;
  words[kCardColNumber] = card.number;
  // The cells start out empty, so a card without a room simply leaves its four room cells blank.
  if (card.room) {
    words[kCardColArea] = card.room->area;
    words[kCardColBuilding] = card.room->building;
    words[kCardColUnit] = card.room->unit;
    words[kCardColRoom] = card.room->room;
  }
  words[kCardColHolder] = card.holder;
  words[kCardColNote] = card.note;
  return words;
}

// Each card's key is computed once and kept beside the card, so the comparisons during the sort
// don't build the row's words again.
void SortRoster(std::vector<RosterCard>& cards, CardColumn column, bool descending) {
  // Digits compare by value: without leading zeros, the shorter is the smaller, then digit by digit.
  auto key = [column](const RosterCard& card) {
    // Sorting goes by the text the row shows, so the order always agrees with what the user sees
    // in that column.
    std::string cell = CardRowWordsOf(card)[column];
    const bool number = !cell.empty() && AllDigits(cell);
    // The min keeps one digit when the cell is all zeros: in "000" no other digit is found, so two
    // characters are erased and "0" remains. Without it the cell would become empty.
    if (number) cell.erase(0, std::min(cell.find_first_not_of('0'), cell.size() - 1));
    // The tuple compares group, then length, then text: "9" is (0, 1, "9") and "10" is (0, 2,
    // "10"), so 9 comes first. Texts have group 1 and length 0, which leaves only their bytes to
    // decide. An empty cell counts as text.
    return std::make_tuple(number ? 0 : 1, number ? cell.size() : 0, cell);
  };
  std::vector<std::pair<decltype(key(RosterCard{})), RosterCard>> keyed;
  keyed.reserve(cards.size());
  for (RosterCard& card : cards) keyed.emplace_back(key(card), std::move(card));
  // Descending swaps the operands instead of reversing the sorted list, so rows with equal keys
  // keep their earlier order both ways.
  std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
    return descending ? b.first < a.first : a.first < b.first;
  });
  for (std::size_t i = 0; i < cards.size(); ++i) cards[i] = std::move(keyed[i].second);
}

DoorRowWords DoorRowWordsOf(const Target& terminal, const DoorProgress& progress) {
  DoorRowWords words;
  words[kDoorColIp] = terminal.ip;
  words[kDoorColType] = WindowTypeWords(terminal.typeCode);
  // A refused or unplanned terminal gets a blank progress cell, not "0/0".
  if (terminal.error.empty() && progress.planned) {
    words[kDoorColProgress] = fmt::format("{}/{}", progress.done, progress.total);
  }
  words[kDoorColStatus] = DoorStateWords(terminal, progress);
  return words;
}

CardEntryProblem CheckCardEntry(const std::vector<RosterCard>& roster, std::string_view number,
                                std::optional<std::size_t> editing) {
  // The number's own form is checked before the roster is searched, so a malformed number is never
  // reported as a duplicate.
  if (const std::optional<RosterRowProblem> problem = CheckRosterNumber(number)) {
    switch (*problem) {
      case RosterRowProblem::EmptyNumber: return CardEntryProblem::Empty;
      case RosterRowProblem::NotUtf8: return CardEntryProblem::NotText;
      default: return CardEntryProblem::TooLong;
    }
  }
  for (std::size_t i = 0; i < roster.size(); ++i) {
    // Skips the row being edited; otherwise saving it with its number unchanged would be refused
    // as a duplicate of itself.
    if (editing && *editing == i) continue;
    // The comparison is of the exact text: "007" and "7" are two different cards here, although
    // SortRoster ranks them as equal.
    if (roster[i].number == number) return CardEntryProblem::Duplicate;
  }
  return CardEntryProblem::None;
}

std::string CardEntryWords(CardEntryProblem problem, std::string_view number) {
  switch (problem) {
    case CardEntryProblem::None: return {};
    case CardEntryProblem::Empty: return "卡号为空，未添加";
    case CardEntryProblem::TooLong: return fmt::format("卡号 {} 过长，未添加", ShownNumber(number));
    case CardEntryProblem::NotText: return "卡号含有无法发送的字符，未添加";
    case CardEntryProblem::Duplicate: return fmt::format("卡号 {} 已在名单中", ShownNumber(number));
  }
  return {};
}

CardRoomEntry CardRoomOf(const std::string& area, const std::string& building, const std::string& unit,
                         const std::string& room) {
  CardRoomEntry entry;
  const std::pair<const char*, const std::string*> parts[] = {
      {"区", &area}, {"栋", &building}, {"单元", &unit}, {"房号", &room}};
  // The fields are checked in the order they stand in the window and the first bad one is
  // reported, with room left unset.
  for (const auto& [name, text] : parts) {
    if (!AllDigits(*text)) {
      entry.problem = fmt::format("{}应为数字 ({})!", name, *text);
      return entry;
    }
  }
  // Neither a room nor a problem: the card is taken as one without a room.
  if (area.empty() && building.empty() && unit.empty() && room.empty()) return entry;
  // The building list's defaults stand in for an empty part, as in a roster file.
  const AddressParts defaults;
  CardRoom made;
  made.area = area.empty() ? defaults.area : area;
  made.building = building.empty() ? defaults.building : building;
  made.unit = unit.empty() ? defaults.unit : unit;
  made.room = room.empty() ? defaults.room : room;
  entry.room = made;
  return entry;
}

std::string CardAddedWords(const RosterCard& card) {
  if (!card.room) return fmt::format("已添加卡号 {}（无房号，只开大门）", ShownNumber(card.number));
  const CardRoom& room = *card.room;
  return fmt::format("已添加卡号 {}（{}区{}栋{}单元{}）", ShownNumber(card.number), room.area, room.building, room.unit,
                     room.room);
}

std::string RosterImportQuestion(const Roster& roster, std::size_t shown) {
  std::string question = fmt::format("名单中有 {} 行有误，不会导入：\n", roster.refused.size());
  // With 12 refused rows and shown 10, ten faults are listed and the line below the loop counts
  // the other 2. That line's own test also keeps the unsigned subtraction from wrapping.
  for (std::size_t i = 0; i < roster.refused.size() && i < shown; ++i) {
    question += RosterRowFaultWords(roster.refused[i]) + "\n";
  }
  if (roster.refused.size() > shown) question += fmt::format("……另有 {} 行\n", roster.refused.size() - shown);
  return question + fmt::format("是否跳过这些行，导入其余 {} 张卡？", roster.cards.size());
}

std::string RosterImportedWords(std::size_t cards, std::size_t skipped) {
  std::string words = fmt::format("已导入 {} 张卡", cards);
  if (skipped > 0) words += fmt::format("，跳过有误的 {} 行", skipped);
  return words;
}

std::string CardSyncQuestion(const CardPlan& plan) {
  std::string question;
  // A plan with nothing to delete takes this wording, and so would an empty plan, with 0 cards.
  if (plan.removes == 0) {
    question = fmt::format("将向 {} 台门口机添加 {} 张卡", plan.doorsWithWork, plan.adds);
  } else if (plan.adds == 0) {
    question = fmt::format("将从 {} 台门口机删除 {} 张卡", plan.doorsWithWork, plan.removes);
  } else {
    question = fmt::format("将向 {} 台门口机添加 {} 张卡、删除 {} 张卡", plan.doorsWithWork, plan.adds, plan.removes);
  }
  // Refused terminals are counted here from their error texts and named apart from doorsWithWork.
  std::size_t refused = 0;
  for (const Target& terminal : plan.terminals) refused += terminal.error.empty() ? 0 : 1;
  if (refused > 0) question += fmt::format("（另有 {} 台终端无效，不发送）", refused);
  return question + "，是否继续？";
}

// The number of cards is the caller's, and only the number of doors is read from the plan.
std::string CardRevokeQuestion(const CardPlan& plan, std::size_t cards) {
  return fmt::format("将从 {} 台门口机删除 {} 张卡，是否继续？", plan.doorsWithWork, cards);
}

std::string CardForgetQuestion(std::size_t doors) {
  return fmt::format("将在台账中清除 {} 台门口机的卡记录（它们已重置或更换，不再有卡），下次同步时向它们重新下发全部卡，是否继续？",
                     doors);
}

std::string CardForgottenWords(std::size_t doors) {
  return fmt::format("已标记 {} 台门口机为已重置或更换：下次同步时向它们重新下发全部卡", doors);
}

std::string CardJobRunningWords(bool revoke, std::size_t done, std::size_t total, bool stopping) {
  return fmt::format("{}：交换 {}/{}{}", revoke ? "正在挂失" : "正在同步", done, total, stopping ? "（正在停止）" : "");
}

std::string CardJobEndedWords(const CardRunResult& run, bool revoke, std::size_t rowsRemoved) {
  // Sums over all terminals, so one card added at 40 doors counts as 40.
  std::size_t added = 0, deleted = 0, failed = 0, notSent = 0;
  for (const CardDoorResult& door : run.terminals) {
    added += door.added;
    deleted += door.deleted;
    failed += door.failed;
    notSent += door.notSent;
  }
  // A revoke's line names deletes only.
  std::string words = revoke ? fmt::format("挂失结束：删除 {} 张", deleted)
                             : fmt::format("同步结束：添加 {} 张，删除 {} 张", added, deleted);
  if (failed > 0) words += fmt::format("，失败 {} 张", failed);
  if (notSent > 0) words += fmt::format("，未发送 {} 张", notSent);
  if (revoke) {
    words += fmt::format("；所选的 {} 张卡已从名单中移除", rowsRemoved);
    // The roster no longer has them: the next sync deletes them from the doors that still hold them.
    if (failed > 0 || notSent > 0) words += "，未删除的将在下次同步时删除";
  }
  // Comes last and in both kinds of job, since a ledger that could not be written is what ended
  // the run.
  if (!run.ledgerError.empty()) words += "；台账无法写入，任务已停止：" + run.ledgerError;
  return words;
}
