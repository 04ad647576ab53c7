// The ledger's header and records as framed lines (the journal's frame), and reading them back in a stream
// under the journal's valid-prefix rule: a bad last line is a write a kill cut short, a bad line with more
// after it is damage.
#include "card_ledger_lines.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "journal_format.h"
#include "utc_text.h"

namespace {

constexpr std::pair<LedgerRecord, std::string_view> kRecordNames[] = {
    {LedgerRecord::Added, "added"}, {LedgerRecord::Deleted, "deleted"}, {LedgerRecord::Forgotten, "forgotten"}};

// A record's line is short (a card number of a few hundred characters at most, escaped); a longer one is
// no record, and is not kept whole in memory to find that out.
constexpr std::size_t kLongestLine = 64 * 1024;
constexpr std::size_t kChunk = 1 << 20;

// What one line holds, checked: nothing when it is no record of a ledger.
struct Record {
  LedgerRecord kind = LedgerRecord::Added;
  std::string ip;
  std::string card;
  LedgerClock::time_point at;
};

std::optional<std::string> StringMember(const Json& json, const char* name) {
  const auto found = json.find(name);
  if (found == json.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<Record> RecordOf(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  const std::optional<std::string> name = StringMember(json, "record");
  const std::optional<std::string> ip = StringMember(json, "ip");
  const std::optional<std::string> at = StringMember(json, "at");
  if (!name || !ip || !at) return std::nullopt;
  Record record;
  const auto kind = std::find_if(std::begin(kRecordNames), std::end(kRecordNames),
                                 [&](const auto& known) { return known.second == *name; });
  if (kind == std::end(kRecordNames)) return std::nullopt;
  record.kind = kind->first;
  const std::optional<LedgerClock::time_point> when = ParseUtc(*at);
  if (!when) return std::nullopt;
  record.at = *when;
  record.ip = *ip;
  if (record.kind != LedgerRecord::Forgotten) {
    std::optional<std::string> card = StringMember(json, "card");
    if (!card) return std::nullopt;
    record.card = std::move(*card);
  }
  return record;
}

void Apply(LedgerState& state, const Record& record) {
  switch (record.kind) {
    case LedgerRecord::Added: state.Add(record.ip, record.card, record.at); break;
    case LedgerRecord::Deleted: state.Remove(record.ip, record.card); break;
    case LedgerRecord::Forgotten: state.Forget(record.ip); break;
  }
}

// Lines of a stream, one at a time, with where each ends.
class LineSource {
 public:
  explicit LineSource(std::istream& in) : in_(in), buffer_(kChunk, '\0') {}

  // The next line without its "\n" (overlong: the line was longer than any record, and is cut); false at the
  // end of the text.
  bool Next(std::string& line, bool& ended, bool& overlong) {
    line.clear();
    overlong = false;
    for (;;) {
      if (at_ == filled_ && !Fill()) {
        ended = false;
        return !line.empty() || overlong;
      }
      const char* start = buffer_.data() + at_;
      const char* newline = static_cast<const char*>(std::memchr(start, '\n', filled_ - at_));
      const std::size_t take = newline != nullptr ? static_cast<std::size_t>(newline - start) : filled_ - at_;
      if (line.size() + take <= kLongestLine) {
        line.append(start, take);
      } else {
        overlong = true;
      }
      at_ += take;
      offset_ += take;
      if (newline != nullptr) {
        ++at_;
        ++offset_;
        ended = true;
        return true;
      }
    }
  }
  // Whether anything but line ends follows.
  bool MoreText() {
    for (;;) {
      if (at_ == filled_ && !Fill()) return false;
      for (; at_ < filled_; ++at_, ++offset_) {
        if (buffer_[at_] != '\r' && buffer_[at_] != '\n') return true;
      }
    }
  }
  std::uint64_t Offset() const { return offset_; }
  // Reads to the end, for the text's size.
  std::uint64_t Size() {
    while (at_ < filled_ || Fill()) {
      offset_ += filled_ - at_;
      at_ = filled_;
    }
    return offset_;
  }

 private:
  bool Fill() {
    in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    filled_ = static_cast<std::size_t>(in_.gcount());
    at_ = 0;
    return filled_ > 0;
  }
  std::istream& in_;
  std::string buffer_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t offset_ = 0;
};

}  // namespace

std::string LedgerHeaderLine() { return FramedLine({{"kind", kLedgerKind}, {"version", kLedgerVersion}}); }

std::string LedgerRecordLine(LedgerRecord record, std::string_view ip, std::string_view card,
                             LedgerClock::time_point when) {
  Json json = {{"record", std::find_if(std::begin(kRecordNames), std::end(kRecordNames),
                                       [&](const auto& known) { return known.first == record; })
                              ->second},
               {"ip", ip},
               {"at", FormatUtc(when)}};
  if (record != LedgerRecord::Forgotten) json["card"] = card;
  return FramedLine(json);
}

LedgerScan ScanLedger(std::istream& in) {
  LedgerScan scan;
  LineSource source(in);
  std::string line;
  bool ended = false;
  bool overlong = false;
  for (std::size_t number = 1; source.Next(line, ended, overlong); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() && !overlong) {
      scan.validBytes = source.Offset();
      continue;
    }
    std::optional<Json> json;
    if (!overlong) {
      if (const std::optional<std::string_view> text = Unframe(line)) {
        Json parsed = Json::parse(text->begin(), text->end(), nullptr, false);
        if (!parsed.is_discarded()) json = std::move(parsed);
      }
    }
    if (!scan.headerSeen) {
      const bool header = json && json->is_object() && StringMember(*json, "kind") == std::string(kLedgerKind);
      if (!header) {
        // A header a kill cut short before its line end is a ledger not yet begun; anything else is another file.
        const std::string whole = LedgerHeaderLine();
        if (json || overlong || ended || source.MoreText() || whole.compare(0, line.size(), line) != 0) {
          scan.fault.problem = LedgerProblem::NotALedger;
          scan.fault.line = number;
        }
        break;
      }
      const Json version = json->value("version", Json());
      if (!version.is_number_integer() || version.get<std::int64_t>() < 1) {
        scan.fault = {LedgerProblem::NotALedger, number, 0, {}};
        break;
      }
      if (version.get<std::int64_t>() > kLedgerVersion) {
        scan.fault = {LedgerProblem::NewerVersion, number, static_cast<int>(std::min<std::int64_t>(version.get<std::int64_t>(), 1 << 30)), {}};
        break;
      }
      scan.headerSeen = true;
    } else if (!json) {
      // The last line, cut short by a kill, is simply not part of the ledger; a bad line with more after it
      // means the lines after it cannot be trusted.
      if (ended && source.MoreText()) scan.fault = {LedgerProblem::Damaged, number, 0, {}};
      break;
    } else if (const std::optional<Record> record = RecordOf(*json)) {
      Apply(scan.state, *record);
    } else {
      // Whole and checked, but no record this version knows: no kill writes that.
      scan.fault = {LedgerProblem::Damaged, number, 0, {}};
      break;
    }
    scan.validBytes = source.Offset();
    scan.lastLineUnended = !ended;
  }
  scan.totalBytes = source.Size();
  if (scan.fault.problem != LedgerProblem::None) scan.state = LedgerState();
  scan.state.Settle();
  return scan;
}
