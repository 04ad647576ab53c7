// A small reader and writer of comma-separated values with quoted fields.
#include "csv.h"

#include <algorithm>

using protocol::Expected;
using protocol::Failure;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

CsvReading ReadCsv(std::string_view text) {
  CsvReading reading;
  std::vector<CsvRecord>& records = reading.records;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());

  std::size_t line = 1;
  CsvRecord record;
  record.line = line;
  std::string field;
  bool quoted = false;       // inside a quoted field
  bool fieldStarted = false; // the current record has a field in progress (even an empty one)
  std::size_t i = 0;

  auto endField = [&] {
    record.fields.push_back(std::move(field));
    field.clear();
  };
  auto endRecord = [&] {
    endField();
    records.push_back(std::move(record));
    record = CsvRecord{};
    record.line = line;
    fieldStarted = false;
  };

  while (i < text.size()) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          i += 2;
          continue;
        }
        quoted = false;
      } else {
        // A line break inside quotes counts as one line whichever way it is written (LF, CRLF, CR).
        if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line;
        field += c;
      }
      ++i;
      continue;
    }
    if (c == '"' && field.empty()) {
      quoted = true;
      fieldStarted = true;
    } else if (c == ',') {
      endField();
      fieldStarted = true;
    } else if (c == '\r') {
      // CRLF (Windows) or a lone CR (older Mac spreadsheets): either ends the record, as LF does.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++line;
      endRecord();
    } else if (c == '\n') {
      ++line;
      endRecord();
    } else {
      field += c;
      fieldStarted = true;
    }
    ++i;
  }
  if (quoted) {
    reading.records.clear();
    reading.unclosedQuoteLine = record.line;
    return reading;
  }
  if (fieldStarted || !field.empty()) endRecord();
  return reading;
}

Expected<std::vector<CsvRecord>> ParseCsv(std::string_view text) {
  CsvReading reading = ReadCsv(text);
  if (reading.unclosedQuoteLine > 0) {
    return Failure{"line " + std::to_string(reading.unclosedQuoteLine) + ": a quoted field is not closed"};
  }
  return std::move(reading.records);
}

std::string CsvField(std::string_view value) {
  const bool needsQuotes = value.find_first_of(",\"\r\n") != std::string_view::npos ||
                           (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!needsQuotes) return std::string(value);
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += CsvField(fields[i]);
  }
  out += "\r\n";
  return out;
}

bool IsBlankRecord(const CsvRecord& record) {
  return std::all_of(record.fields.begin(), record.fields.end(), [](const std::string& field) { return field.empty(); });
}
