// Splitting a journal's text into lines, checking each line's frame, and finding where its records stop.
#include "journal_prefix.h"

#include <nlohmann/json.hpp>

#include "journal_format.h"

JournalPrefix JournalPrefixOf(const std::string& text) {
  JournalPrefix prefix;
  std::size_t at = 0;
  std::size_t number = 0;
  while (at < text.size()) {
    const std::size_t newline = text.find('\n', at);
    const std::size_t end = newline == std::string::npos ? text.size() : newline;
    const std::size_t next = newline == std::string::npos ? text.size() : newline + 1;
    ++number;
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      at = next;
      prefix.bytes = next;
      continue;
    }
    // The first record decides whether every line of the journal is framed.
    if (prefix.lines.empty()) prefix.framed = LooksFramed(line);
    if (prefix.framed) {
      const std::optional<std::string_view> record = Unframe(line);
      line = record ? std::string(*record) : std::string();
    }
    if (line.empty() || !nlohmann::json::accept(line)) {
      // Only whitespace after it: the last line, cut short by a kill. Anything else: damage.
      if (text.find_first_not_of("\r\n", next) != std::string::npos) prefix.damagedLine = number;
      return prefix;
    }
    prefix.lines.push_back(std::move(line));
    prefix.lineNumbers.push_back(number);
    prefix.bytes = next;
    prefix.lastLineUnended = newline == std::string::npos;
    at = next;
  }
  return prefix;
}
