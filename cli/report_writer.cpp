// Writing the as-built record as CSV (for the spreadsheet the target list came from) or JSON.
#include "report_writer.h"

#include <filesystem>
#include <fstream>

#include "csv.h"
#include "result_output.h"

// Turns the results of a run into one text and writes that text to a file. The format follows the
// requested word or, when that is empty, the path's extension, lowercased in ASCII, so
// "Record.CSV" gives csv and a path without an extension gives no format. ReportText builds the
// whole document in memory from the results in their given order, and WriteReport puts it in the
// file and reports a failure as text.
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
    // The replace handler turns invalid UTF-8 in a message into U+FFFD, where the default handler
    // would throw and lose the whole report.
    return nlohmann::json{{"operation", name}, {"records", std::move(records)}}.dump(
               2, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n";
  }
  // Spreadsheets open a UTF-8 file with its byte-order mark as UTF-8.
  std::string text = "\xEF\xBB\xBF";
  text += CsvLine({"time", "operation", "target", "type", "source", "status", "code", "message", "back"});
  for (const TargetResult& result : results) {
    // The cells must keep the order of the header line above. A result without a code gets an
    // empty cell, which keeps it apart from code 0.
    text += CsvLine({FormatUtc(result.finished), name, result.target.ip, result.target.typeCode, result.target.source,
                     StatusName(result.status), result.code ? std::to_string(*result.code) : std::string(),
                     result.message, BackName(result.back)});
  }
  return text;
}

std::string WriteReport(const std::string& path, ReportFormat format, Operation operation,
                        const std::vector<TargetResult>& results) {
  // Binary mode keeps the line ends as composed on every platform.
  std::ofstream file(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  if (!file) return path + ": cannot be written";
  file << ReportText(format, operation, results);
  // Closing flushes what is still buffered, so a full disk may show only now; the check has to
  // come after it.
  file.close();
  if (!file) return path + ": writing failed";
  return {};
}
