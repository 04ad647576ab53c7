// Writing the as-built record as CSV (for the spreadsheet the target list came from) or JSON.
#include "report_writer.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "csv.h"
#include "report_file.h"
#include "result_output.h"
#include "target_validation.h"

using protocol::Expected;
using protocol::Failure;

// What a spreadsheet would take for a formula, not text: a cell that opens with =, +, - or @ (or a tab or CR,
// which some strip before looking). The report carries text from outside (the IP and type cells of a
// targets list, its file name in the source, messages quoting them), and opening it must not run any of it.
// A leading apostrophe makes such a cell plain text; the reader still sees what was written after it. Only
// the CSV report needs it: JSON and the journal are read by programs, which must get the text as it was, and
// CsvField stays a faithful writer of any text.
std::string SpreadsheetText(const std::string& cell) {
  if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos) {
    return "'" + cell;
  }
  return cell;
}

namespace {

// The address text a set-address sent: only to a target it was sent to (it ran, now or earlier).
std::string SentAddressText(const ReportRecord& record) {
  const TargetResult& result = record.result;
  const bool sent = result.status == TargetStatus::Succeeded || result.status == TargetStatus::Failed;
  if (record.operation != Operation::SetAddress || !sent || !result.target.error.empty()) return std::string();
  return AddressTextOf(result.target);
}

std::vector<ReportRecord> RecordsOf(Operation operation, const std::vector<TargetResult>& results) {
  std::vector<ReportRecord> records;
  records.reserve(results.size());
  for (const TargetResult& result : results) records.push_back(ReportRecord{operation, result});
  return records;
}

}  // namespace

std::optional<ReportFormat> ChooseReportFormat(const std::string& path, const std::string& requested) {
  std::string format = requested;
  if (format.empty()) {
    format = std::filesystem::u8path(path).extension().u8string();
    if (!format.empty() && format.front() == '.') format.erase(0, 1);
  }
  for (char& c : format) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (format == "csv") return ReportFormat::Csv;
  if (format == "json") return ReportFormat::Json;
  return std::nullopt;
}

namespace {

// whole: the operation of the document as a whole, the one every record shares.
std::string ReportTextOf(ReportFormat format, const std::vector<ReportRecord>& records, const ReportWords& words,
                         const std::optional<Operation>& whole) {
  auto sourceOf = [&](const TargetResult& result) { return words.source ? words.source(result) : result.target.source; };
  auto messageOf = [&](const TargetResult& result) { return words.message ? words.message(result) : result.message; };
  auto timeOf = [&](const TargetResult& result) { return words.time ? words.time(result.finished) : FormatUtc(result.finished); };
  auto nameOf = [](const std::optional<Operation>& operation) {
    return operation ? std::string(TextsOf(*operation).name) : std::string();
  };
  const bool anyAddress = std::any_of(records.begin(), records.end(), [](const ReportRecord& record) {
    return record.operation == Operation::SetAddress;
  });
  if (format == ReportFormat::Json) {
    nlohmann::json list = nlohmann::json::array();
    for (const ReportRecord& record : records) {
      const TargetResult& result = record.result;
      nlohmann::json json = ResultJson(result);
      json["source"] = sourceOf(result);
      json["message"] = messageOf(result);
      json["time"] = timeOf(result);
      json["operation"] = record.operation ? nlohmann::json(nameOf(record.operation)) : nlohmann::json(nullptr);
      if (record.operation == Operation::SetAddress) json["address"] = SentAddressText(record);
      list.push_back(std::move(json));
    }
    const nlohmann::json operation = whole ? nlohmann::json(nameOf(whole)) : nlohmann::json(nullptr);
    return nlohmann::json{{"operation", operation}, {"records", std::move(list)}}.dump(
               2, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n";
  }
  // Spreadsheets open a UTF-8 file with its byte-order mark as UTF-8.
  std::string text = "\xEF\xBB\xBF";
  std::vector<std::string> header = {"time", "operation", "target", "type", "source", "status", "code", "message", "back"};
  if (anyAddress) header.push_back("address");
  text += CsvLine(header);
  for (const ReportRecord& record : records) {
    const TargetResult& result = record.result;
    // Every cell of text goes through SpreadsheetText, our own words too, so that which of them may hold
    // outside text needs no argument. The code is our own number and must stay a number: -2 is no formula.
    const std::string code = result.code ? std::to_string(*result.code) : std::string();
    std::vector<std::string> cells = {
        SpreadsheetText(timeOf(result)),        SpreadsheetText(nameOf(record.operation)),
        SpreadsheetText(result.target.ip),      SpreadsheetText(result.target.typeCode),
        SpreadsheetText(sourceOf(result)),      SpreadsheetText(StatusName(result.status)),
        code,                                   SpreadsheetText(messageOf(result)),
        SpreadsheetText(BackName(result.back))};
    if (anyAddress) cells.push_back(SpreadsheetText(SentAddressText(record)));
    text += CsvLine(cells);
  }
  return text;
}

}  // namespace

std::string ReportText(ReportFormat format, const std::vector<ReportRecord>& records, const ReportWords& words) {
  const bool shared = !records.empty() && std::all_of(records.begin(), records.end(), [&](const ReportRecord& record) {
    return record.operation && record.operation == records.front().operation;
  });
  return ReportTextOf(format, records, words, shared ? records.front().operation : std::nullopt);
}

std::string ReportText(ReportFormat format, Operation operation, const std::vector<TargetResult>& results) {
  return ReportTextOf(format, RecordsOf(operation, results), ReportWords{}, operation);
}

Expected<void> CheckReportPath(const std::string& path, const std::vector<std::string>& inputs) {
  namespace fs = std::filesystem;
  const fs::path report = fs::u8path(path);
  std::error_code error;
  for (const std::string& input : inputs) {
    if (input.empty()) continue;
    const fs::path other = fs::u8path(input);
    const bool same = fs::exists(report, error) && fs::exists(other, error) ? fs::equivalent(report, other, error)
                                                                            : fs::weakly_canonical(report, error) ==
                                                                                  fs::weakly_canonical(other, error);
    if (same) return Failure{"--report " + path + " is " + input + ": the report would replace it"};
  }
  if (fs::is_directory(report, error)) return Failure{"--report " + path + ": is a folder"};
  // The temporary file beside it is what writing needs: make one, by the same rules, and take it away again.
  Expected<ReplacementFile> probe = ReplacementFile::Create(path);
  if (!probe) return Failure{"--report " + path + ": cannot be written there (" + probe.error() + ")"};
  probe->Discard();
  return {};
}

Expected<void> WriteFileWhole(const std::string& path, const std::string& text) {
  Expected<ReplacementFile> file = ReplacementFile::Create(path);
  if (!file) return Failure{path + ": cannot be written (" + file.error() + ")"};
  if (const Expected<void> written = file->Write(text); !written) {
    return Failure{path + ": writing failed (" + written.error() + ")"};
  }
  if (const Expected<void> replaced = file->ReplaceTarget(); !replaced) {
    return Failure{path + ": could not be replaced (" + replaced.error() + ")"};
  }
  return {};
}

Expected<void> WriteReport(const std::string& path, ReportFormat format, const std::vector<ReportRecord>& records,
                           const ReportWords& words) {
  return WriteFileWhole(path, ReportText(format, records, words));
}

Expected<void> WriteReport(const std::string& path, ReportFormat format, Operation operation,
                           const std::vector<TargetResult>& results) {
  return WriteFileWhole(path, ReportText(format, operation, results));
}
