// The ledger's lines: its header and records as framed JSON lines, and the streaming read of a ledger file
// by the valid-prefix rule into its state.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "card_ledger.h"

inline constexpr std::string_view kLedgerKind = "halvanectl card ledger";
inline constexpr int kLedgerVersion = 1;

// The first line of every ledger.
std::string LedgerHeaderLine();

enum class LedgerRecord { Added, Deleted, Forgotten };
// The line of one record; card is unused for Forgotten.
std::string LedgerRecordLine(LedgerRecord record, std::string_view ip, std::string_view card,
                             LedgerClock::time_point when);

// What a ledger's text says: its state by its valid prefix, or the fault that keeps it from being used.
struct LedgerScan {
  LedgerState state;
  LedgerFault fault;
  bool headerSeen = false;       // false: the text is empty, or holds only a header cut short by a kill
  std::uint64_t validBytes = 0;  // the prefix, its last line end included
  std::uint64_t totalBytes = 0;
  bool lastLineUnended = false;  // the prefix's last record has no line end yet
};

// Reads the text from in line by line, keeping only the state (and one line at a time).
LedgerScan ScanLedger(std::istream& in);
