// Fuzz target: the two files of a building's cards, the roster the user keeps and the ledger the tool keeps.
// A roster read writes back to the same cards; a ledger's valid prefix lies within its text.
#include <sstream>
#include <string>

#include "card_ledger_lines.h"
#include "card_roster.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);

  const Roster roster = ReadRoster(text);
  if (roster.fault.problem == RosterProblem::None && !roster.cards.empty()) {
    const Roster again = ReadRoster(RosterText(roster.cards));
    FUZZ_CHECK(again.fault.problem == RosterProblem::None);
    FUZZ_CHECK(again.refused.empty());
    FUZZ_CHECK(again.cards.size() == roster.cards.size());
    for (std::size_t i = 0; i < roster.cards.size(); ++i) {
      FUZZ_CHECK(again.cards[i].number == roster.cards[i].number);
      FUZZ_CHECK(again.cards[i].room.has_value() == roster.cards[i].room.has_value());
    }
  } else if (roster.fault.problem != RosterProblem::None) {
    FUZZ_CHECK(roster.cards.empty() && roster.refused.empty());
  }

  std::istringstream ledger{std::string(text)};
  const LedgerScan scan = ScanLedger(ledger);
  FUZZ_CHECK(scan.validBytes <= scan.totalBytes);
  FUZZ_CHECK(scan.totalBytes == size);
  if (scan.fault.problem != LedgerProblem::None) FUZZ_CHECK(scan.state.EntryCount() == 0 || scan.headerSeen);
  return 0;
}
