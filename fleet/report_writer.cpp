// Writing the as-built record as CSV (for the spreadsheet the target list came from) or JSON.
#include "report_writer.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "csv.h"
#include "report_file.h"
#include "result_output.h"

using protocol::Expected;
using protocol::Failure;

namespace {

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

std::string ReportText(ReportFormat format, Operation operation, const std::vector<TargetResult>& results) {
  const std::string name(TextsOf(operation).name);
  if (format == ReportFormat::Json) {
    nlohmann::json records = nlohmann::json::array();
    for (const TargetResult& result : results) {
      nlohmann::json record = ResultJson(result);
      record["time"] = FormatUtc(result.finished);
      record["operation"] = name;
      records.push_back(std::move(record));
    }
    return nlohmann::json{{"operation", name}, {"records", std::move(records)}}.dump(
               2, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n";
  }
  // Spreadsheets open a UTF-8 file with its byte-order mark as UTF-8.
  std::string text = "\xEF\xBB\xBF";
  text += CsvLine({"time", "operation", "target", "type", "source", "status", "code", "message", "back"});
  for (const TargetResult& result : results) {
    // Every cell of text goes through SpreadsheetText, our own words too, so that which of them may hold
    // outside text needs no argument. The code is our own number and must stay a number: -2 is no formula.
    const std::string code = result.code ? std::to_string(*result.code) : std::string();
    text += CsvLine({SpreadsheetText(FormatUtc(result.finished)), SpreadsheetText(name),
                     SpreadsheetText(result.target.ip), SpreadsheetText(result.target.typeCode),
                     SpreadsheetText(result.target.source), SpreadsheetText(StatusName(result.status)), code,
                     SpreadsheetText(result.message), SpreadsheetText(BackName(result.back))});
  }
  return text;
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

Expected<void> WriteReport(const std::string& path, ReportFormat format, Operation operation,
                           const std::vector<TargetResult>& results) {
  return WriteFileWhole(path, ReportText(format, operation, results));
}
