// The valid prefix of a journal's text: its lines up to the first that is no record. What a job did is what
// that prefix says; the reader reads it and the appender writes after it, so both take it from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A line is a record when it is JSON; in a framed journal (version 5 on: its first line is framed), when it
// is framed, its checksum holds and the text it frames is JSON.
struct JournalPrefix {
  bool framed = false;                    // whether the journal's lines are framed
  std::vector<std::string> lines;         // the records' JSON, "\r\n" or "\n" and any frame taken off, empty
                                          // lines left out
  std::vector<std::size_t> lineNumbers;   // of each, counted from 1 in the whole text
  std::uint64_t bytes = 0;                // how much of the text the prefix takes, its last line end included
  bool lastLineUnended = false;           // the prefix's last record has no line end yet
  // The first line that is no record, when more lines follow it: damage in the middle, not the last line a
  // kill cut short (which is simply not part of the prefix).
  std::optional<std::size_t> damagedLine;
};

JournalPrefix JournalPrefixOf(const std::string& text);
