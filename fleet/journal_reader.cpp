// Reading a journal's text: its valid prefix, the header, then every record folded in turn; and the short
// way to a journal's counts, through the end record that closes it.
#include "journal_reader.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "journal_fold.h"

using protocol::Expected;
using protocol::Failure;

namespace {

Expected<std::string> TextOf(const std::string& path) {
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  if (!file) return Failure{path + ": cannot be read"};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The prefix's header. Throws std::runtime_error when there is none.
JournalHeader HeaderOf(const std::string& text, const JournalPrefix& prefix) {
  if (prefix.lines.empty()) {
    const bool blank = text.find_first_not_of("\r\n") == std::string::npos;
    throw std::runtime_error(blank ? "it is empty" : "its first line is no halvanectl journal header");
  }
  return HeaderFrom(Json::parse(prefix.lines.front(), nullptr, false), prefix.framed);
}

// Every record of the prefix folded in. Throws std::runtime_error at the first that is not what it should be.
JournalContents ContentsOf(const std::string& text, const JournalPrefix& prefix) {
  JournalContents contents = FreshContents(HeaderOf(text, prefix));
  for (std::size_t i = 1; i < prefix.lines.size(); ++i) {
    const Json line = Json::parse(prefix.lines[i]);  // JSON, or it would not be in the prefix
    const std::size_t number = prefix.lineNumbers[i];
    FoldRecord(contents, line, RecordKindOf(line, contents.version, number), number);
  }
  FinishContents(contents);
  contents.damagedLine = prefix.damagedLine;
  return contents;
}

std::string Unreadable(const std::string& path, const std::exception& error) {
  return path + ": not a journal that can be resumed (" + error.what() + ")";
}

Expected<JournalContents> ReadText(const std::string& text, const std::string& path) {
  return ReadJournal(text, JournalPrefixOf(text), path);
}

}  // namespace

Expected<JournalContents> ReadJournal(const std::string& text, const JournalPrefix& prefix, const std::string& path) {
  try {
    return ContentsOf(text, prefix);
  } catch (const std::exception& error) {
    return Failure{Unreadable(path, error)};
  }
}

Expected<JournalContents> ReadJournal(const std::string& path) {
  const Expected<std::string> text = TextOf(path);
  if (!text) return Failure{text.error()};
  return ReadText(*text, path);
}

Expected<JournalContents> ReadJournal(std::istream& file, const std::string& path) {
  std::ostringstream text;
  text << file.rdbuf();
  return ReadText(text.str(), path);
}

Expected<JournalSummary> SummarizeJournal(const std::string& path) {
  const Expected<std::string> text = TextOf(path);
  if (!text) return Failure{text.error()};
  JournalSummary summary;
  try {
    const JournalPrefix prefix = JournalPrefixOf(*text);
    const JournalHeader header = HeaderOf(*text, prefix);
    summary.damagedLine = prefix.damagedLine;
    // Closed by an end record, with nothing after it (not even damage): its counts are the job's.
    if (prefix.lines.size() > 1 && !prefix.damagedLine) {
      const Json last = Json::parse(prefix.lines.back());
      const std::size_t number = prefix.lineNumbers.back();
      if (RecordKindOf(last, header.version, number) == RecordKind::End) {
        summary.counts = CountsFrom(last, number);
        if (summary.counts.total == header.job.targets.size()) {
          summary.job = header.job;
          summary.closed = true;
          return summary;
        }
      }
    }
    const JournalContents contents = ContentsOf(*text, prefix);
    summary.job = contents.job;
    summary.counts = CountsOf(contents);
  } catch (const std::exception& error) {
    return Failure{Unreadable(path, error)};
  }
  return summary;
}

std::string DamageText(std::size_t line) {
  return fmt::format("line {} is damaged (no record), and what follows it cannot be trusted", line);
}
