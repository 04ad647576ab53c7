// The record of a card job, per terminal and per card, as CSV (spreadsheet-safe cells, UTF-8 with its mark)
// or JSON, in halvanectl's or the window's words.
#include "card_report.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "csv.h"
#include "device_types.h"
#include "report_writer.h"
#include "result_output.h"

namespace {

using Json = nlohmann::json;

// Rows are written as given: nothing checks that a row has as many cells as the header, so callers
// must keep both in the same order.
std::string CardCsvText(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
  std::string text = "\xEF\xBB\xBF";  // spreadsheets open a UTF-8 file with its byte-order mark as UTF-8
  // Every cell, counts too: which of them may hold outside text then needs no argument.
  auto add = [&](const std::vector<std::string>& cells) {
    std::vector<std::string> shown;
    shown.reserve(cells.size());
    for (const std::string& cell : cells) shown.push_back(SpreadsheetText(cell));
    text += CsvLine(shown);
  };
  add(header);
  for (const std::vector<std::string>& row : rows) add(row);
  return text;
}

std::string StatusWords(TargetStatus status, const CardReportWords& words) {
  switch (status) {
    case TargetStatus::Succeeded: return words.succeeded;
    case TargetStatus::Skipped: return words.skipped;
    case TargetStatus::Refused: return words.refused;
    case TargetStatus::Failed:
    // A card job in doubt is reported with the word for failed; only the message can tell them
    // apart.
    case TargetStatus::InDoubt: return words.failed;
  }
  return words.failed;
}

std::string Joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string text;
  for (const std::string& part : parts) {
    // The separator depends on the text so far, not on the part. Empty parts at the front vanish
    // ("", "2", "1" gives "2-1"), while later ones leave their separator ("1", "", "3" gives
    // "1--3").
    if (!text.empty()) text += between;
    text += part;
  }
  return text;
}

std::string AddressText(const AddressParts& address) {
  return Joined({address.area, address.building, address.unit, address.room, address.deviceNumber}, "-");
}

std::string RoomText(const std::optional<CardRoom>& room) {
  // An unknown room is an empty cell in CSV. The JSON report tests for it itself and writes null.
  if (!room) return std::string();
  return Joined({room->area, room->building, room->unit, room->room}, "-");
}

std::string TypeText(const std::string& code, const CardReportWords& words) {
  // Words without a type function show the bare code.
  return words.type ? words.type(code) : code;
}

CardReportWords MakeHalvanectlWords() {
  CardReportWords words;
  // The order here is that of the cells in CardTerminalReportText, and cardColumns follows those
  // in CardReportText. A column added or moved must change there and in MakeWindowWords too.
  words.terminalColumns = {"ip",     "type",   "address",  "status",    "added",
                           "deleted", "failed", "not sent", "unchanged", "message"};
  words.cardColumns = {"card", "holder", "room", "doors", "failed on"};
  words.succeeded = StatusName(TargetStatus::Succeeded);
  words.failed = StatusName(TargetStatus::Failed);
  words.skipped = StatusName(TargetStatus::Skipped);
  words.refused = StatusName(TargetStatus::Refused);
  words.type = [](const std::string& code) { return code; };
  return words;
}

CardReportWords MakeWindowWords() {
  CardReportWords words;
  words.terminalColumns = {"设备IP", "设备类型", "地址", "状态", "添加", "删除", "失败", "未发送", "未变", "信息"};
  words.cardColumns = {"卡号", "持卡人", "房号", "所在门口机", "失败于"};
  words.succeeded = "成功";
  words.failed = "失败";
  words.skipped = "跳过";
  words.refused = "无效";
  words.type = [](const std::string& code) { return DeviceTypeName(code); };
  return words;
}

}  // namespace

const CardReportWords& HalvanectlCardWords() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const CardReportWords words = MakeHalvanectlWords();
  return words;
}

const CardReportWords& WindowCardWords() {
  static const CardReportWords words = MakeWindowWords();
  return words;
}

// JSON keys are the same for both sets of words, but the type and status values follow the words.
// Only JSON lists the single failures; CSV has just their count per terminal.
std::string CardTerminalReportText(ReportFormat format, const CardRunResult& run, const CardReportWords& words) {
  if (format == ReportFormat::Json) {
    Json terminals = Json::array();
    for (const CardDoorResult& door : run.terminals) {
      terminals.push_back({{"ip", door.target.ip},
                           {"type", TypeText(door.target.typeCode, words)},
                           {"address", AddressText(door.target.address)},
                           {"status", StatusWords(door.status, words)},
                           {"added", door.added},
                           {"deleted", door.deleted},
                           {"failed", door.failed},
                           {"notSent", door.notSent},
                           {"unchanged", door.unchanged},
                           {"message", door.message}});
    }
    Json failures = Json::array();
    for (const CardExchange& exchange : run.failures) {
      // The terminal is an index into the run's list. One outside it falls back to the address
      // carried by the exchange's own result, so the failure is still listed.
      const std::string ip = exchange.terminal < run.terminals.size() ? run.terminals[exchange.terminal].target.ip
                                                                       : exchange.result.target.ip;
      failures.push_back({{"ip", ip},
                          {"card", exchange.card},
                          {"action", exchange.action == CardAction::Add ? "add" : "delete"},
                          {"code", exchange.result.code ? Json(*exchange.result.code) : Json(nullptr)},
                          {"message", exchange.result.message}});
    }
    return JsonText({{"terminals", std::move(terminals)}, {"failures", std::move(failures)}});
  }
  std::vector<std::vector<std::string>> rows;
  rows.reserve(run.terminals.size());
  for (const CardDoorResult& door : run.terminals) {
    rows.push_back({door.target.ip, TypeText(door.target.typeCode, words), AddressText(door.target.address),
                    StatusWords(door.status, words), std::to_string(door.added), std::to_string(door.deleted),
                    std::to_string(door.failed), std::to_string(door.notSent), std::to_string(door.unchanged),
                    door.message});
  }
  return CardCsvText(words.terminalColumns, rows);
}

std::string CardReportText(ReportFormat format, const std::vector<RosterCard>& roster, const LedgerState& ledger,
                           const CardRunResult* run, const CardReportWords& words) {
  // The doors where this run failed each card, each door once, in the order the failures came.
  std::unordered_map<std::string, std::vector<std::string>> failedOn;
  // Without a run the map stays empty, and each card shows no failed doors.
  if (run != nullptr) {
    for (const CardExchange& exchange : run->failures) {
      // Unlike the terminal report, a failure whose index lies outside the list is left out here.
      if (exchange.terminal >= run->terminals.size()) continue;
      std::vector<std::string>& doors = failedOn[exchange.card];
      const std::string& ip = run->terminals[exchange.terminal].target.ip;
      // A card can fail more than once on the same door, for example in its delete and then its
      // add. The linear search keeps the order of arrival, which a set would lose.
      if (std::find(doors.begin(), doors.end(), ip) == doors.end()) doors.push_back(ip);
    }
  }
  // The roster's cards, then those only the ledger still has (a card taken off the roster but not yet
  // deleted everywhere is what such a report is read for).
  std::vector<const RosterCard*> cards;
  // Holds pointers, so the roster's cards are not copied; the roster must stay unchanged until the
  // text is built.
  cards.reserve(roster.size());
  std::unordered_set<std::string_view> listed;
  for (const RosterCard& card : roster) {
    // When a number is in the roster twice, the first entry gives the holder and room, and the
    // later one is dropped.
    if (listed.insert(card.number).second) cards.push_back(&card);
  }
  std::vector<RosterCard> ledgerOnly;
  for (std::string& number : ledger.Cards()) {
    if (listed.count(number) > 0) continue;
    RosterCard card;
    // The list from Cards() is a temporary of this loop, so its texts can be moved out, but only
    // after the lookup above has read the number. Holder and room stay unset, as the ledger knows
    // neither.
    card.number = std::move(number);
    ledgerOnly.push_back(std::move(card));
  }
  // The pointers are taken only now that ledgerOnly is complete: while it grew, each reallocation
  // would have left earlier ones dangling.
  for (const RosterCard& card : ledgerOnly) cards.push_back(&card);
  auto failuresOf = [&](const std::string& number) {
    // Looks up with find, as the [] operator would add an empty entry for every card that never
    // failed.
    const auto found = failedOn.find(number);
    return found == failedOn.end() ? std::vector<std::string>() : found->second;
  };

  if (format == ReportFormat::Json) {
    Json list = Json::array();
    for (const RosterCard* card : cards) {
      // DoorsHolding looks through every door of the ledger for each card, so the time grows with
      // cards times doors.
      list.push_back({{"card", card->number},
                      {"holder", card->holder},
                      {"room", card->room ? Json(RoomText(card->room)) : Json(nullptr)},
                      {"doors", ledger.DoorsHolding(card->number)},
                      {"failedOn", failuresOf(card->number)}});
    }
    return JsonText({{"cards", std::move(list)}});
  }
  std::vector<std::vector<std::string>> rows;
  rows.reserve(cards.size());
  for (const RosterCard* card : cards) {
    // Several doors share one cell, separated by semicolons, so each card stays on one row; JSON
    // keeps them as arrays.
    rows.push_back({card->number, card->holder, RoomText(card->room), Joined(ledger.DoorsHolding(card->number), ";"),
                    Joined(failuresOf(card->number), ";")});
  }
  return CardCsvText(words.cardColumns, rows);
}
