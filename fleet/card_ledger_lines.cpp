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

// The string members of a record's JSON, read without building a document: a ledger holds millions of lines,
// and a document per line (its map, its keys) was most of the time a read took.
class RecordMembers : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::string> record, ip, card, at;
  bool object = false;  // the text is one object

  // Whether the text is JSON at all.
  bool Read(std::string_view text) { return Json::sax_parse(text.begin(), text.end(), this); }

  bool null() override { return Other(); }
  bool boolean(bool) override { return Other(); }
  bool number_integer(number_integer_t) override { return Other(); }
  bool number_unsigned(number_unsigned_t) override { return Other(); }
  bool number_float(number_float_t, const string_t&) override { return Other(); }
  bool binary(binary_t&) override { return Other(); }
  bool string(string_t& value) override {
    if (depth_ == 1 && slot_ != nullptr) *slot_ = std::move(value);
    slot_ = nullptr;
    return true;
  }
  bool start_object(std::size_t) override {
    if (depth_ == 0 && !started_) object = true;
    started_ = true;
    ++depth_;
    slot_ = nullptr;
    return true;
  }
  bool key(string_t& name) override {
    slot_ = nullptr;
    if (depth_ != 1) return true;
    if (name == "record") slot_ = &record;
    if (name == "ip") slot_ = &ip;
    if (name == "card") slot_ = &card;
    if (name == "at") slot_ = &at;
    // A member named twice counts as written last, as a document would have it; one not a string, as missing.
    if (slot_ != nullptr) slot_->reset();
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    started_ = true;
    ++depth_;
    slot_ = nullptr;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool Other() {
    started_ = true;
    slot_ = nullptr;
    return true;
  }
  int depth_ = 0;
  bool started_ = false;
  std::optional<std::string>* slot_ = nullptr;
};

std::optional<Record> RecordOf(RecordMembers& members) {
  if (!members.object || !members.record || !members.ip || !members.at) return std::nullopt;
  Record record;
  const auto kind = std::find_if(std::begin(kRecordNames), std::end(kRecordNames),
                                 [&](const auto& known) { return known.second == *members.record; });
  if (kind == std::end(kRecordNames)) return std::nullopt;
  record.kind = kind->first;
  const std::optional<LedgerClock::time_point> when = ParseUtc(*members.at);
  if (!when) return std::nullopt;
  record.at = *when;
  record.ip = std::move(*members.ip);
  if (record.kind != LedgerRecord::Forgotten) {
    if (!members.card) return std::nullopt;
    record.card = std::move(*members.card);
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
    const std::optional<std::string_view> text = overlong ? std::nullopt : Unframe(line);
    if (!scan.headerSeen) {
      std::optional<Json> json;
      if (text) {
        Json parsed = Json::parse(text->begin(), text->end(), nullptr, false);
        if (!parsed.is_discarded()) json = std::move(parsed);
      }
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
    } else {
      RecordMembers members;
      if (!text || !members.Read(*text)) {
        // The last line, cut short by a kill, is simply not part of the ledger; a bad line with more after it
        // means the lines after it cannot be trusted.
        if (ended && source.MoreText()) scan.fault = {LedgerProblem::Damaged, number, 0, {}};
        break;
      }
      const std::optional<Record> record = RecordOf(members);
      if (!record) {
        // Whole and checked, but no record this version knows: no kill writes that.
        scan.fault = {LedgerProblem::Damaged, number, 0, {}};
        break;
      }
      Apply(scan.state, *record);
    }
    scan.validBytes = source.Offset();
    scan.lastLineUnended = !ended;
  }
  scan.totalBytes = source.Size();
  if (scan.fault.problem != LedgerProblem::None) scan.state = LedgerState();
  scan.state.Settle();
  return scan;
}
