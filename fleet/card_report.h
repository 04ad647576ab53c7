// The record of a card job: per terminal (added, deleted, failed, unchanged) and per card (on which doors it
// now is), as CSV or JSON, under the report rules in force (spreadsheet-safe cells, written whole).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "card_ledger.h"
#include "card_roster.h"
#include "card_run.h"
#include "expected.h"
#include "report_path.h"

// The words of the record's headings and states, the front end's: halvanectl's English or the window's
// Chinese.
struct CardReportWords {
  // Per terminal: ip, type, address, status, added, deleted, failed, not sent, unchanged, message.
  std::vector<std::string> terminalColumns;
  // Per card: card, holder, room, doors (the addresses holding it, ";" apart), failed on (likewise).
  std::vector<std::string> cardColumns;
  std::string succeeded, failed, skipped, refused;
  // A terminal's type cell: halvanectl's the code as the list gives it ("2"), the window's its name (单元门口机).
  std::function<std::string(const std::string& typeCode)> type;
};
const CardReportWords& HalvanectlCardWords();
const CardReportWords& WindowCardWords();

// Per terminal. The address is the terminal's area, building, unit, room and device number, "-" apart. JSON:
// {"terminals": [{"ip", "type", "address", "status", "added", "deleted", "failed", "notSent", "unchanged",
// "message"}...], "failures": [{"ip", "card", "action", "code", "message"}...]} ("action": "add", "delete";
// "code": null when no exchange ran).
std::string CardTerminalReportText(ReportFormat format, const CardRunResult& run,
                                   const CardReportWords& words = HalvanectlCardWords());
// Per card: every card of the roster and every card the ledger holds, with the doors holding it now (the
// ledger) and the doors where this run failed it (run may be null); the roster's first, in its order, then
// the ledger's others, sorted. The room is area, building, unit and room, "-" apart (JSON: null for none).
// JSON: {"cards": [{"card", "holder", "room", "doors": [...], "failedOn": [...]}...]}.
std::string CardReportText(ReportFormat format, const std::vector<RosterCard>& roster, const LedgerState& ledger,
                           const CardRunResult* run, const CardReportWords& words = HalvanectlCardWords());
// Written whole or not at all as every report: WriteFileWhole (report_path.h).
