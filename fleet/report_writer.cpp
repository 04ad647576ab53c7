// Writing the as-built record as CSV (for the spreadsheet the target list came from) or JSON.
#include "report_writer.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "csv.h"
#include "result_output.h"

using protocol::Expected;
using protocol::Failure;

namespace {

// Beside the file, so that the rename stays within one file system.
std::string TemporaryPathFor(const std::string& path) { return path + ".partial"; }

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
    text += CsvLine({FormatUtc(result.finished), name, result.target.ip, result.target.typeCode, result.target.source,
                     StatusName(result.status), result.code ? std::to_string(*result.code) : std::string(),
                     result.message, BackName(result.back)});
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
  // The temporary file beside it is what writing needs: make one and take it away again.
  const std::string probe = TemporaryPathFor(path);
  {
    std::ofstream file(fs::u8path(probe), std::ios::binary | std::ios::trunc);
    if (!file) return Failure{"--report " + path + ": cannot be written there"};
  }
  fs::remove(fs::u8path(probe), error);
  return {};
}

Expected<void> WriteFileWhole(const std::string& path, const std::string& text) {
  namespace fs = std::filesystem;
  const std::string temporary = TemporaryPathFor(path);
  std::error_code error;
  {
    std::ofstream file(fs::u8path(temporary), std::ios::binary | std::ios::trunc);
    if (!file) return Failure{path + ": cannot be written"};
    file << text;
    file.close();
    if (!file) {
      fs::remove(fs::u8path(temporary), error);
      return Failure{path + ": writing failed"};
    }
  }
  fs::rename(fs::u8path(temporary), fs::u8path(path), error);
  if (error) {
    // Some platforms refuse to rename over an existing file: the old one goes first.
    std::error_code removeError;
    fs::remove(fs::u8path(path), removeError);
    error.clear();
    fs::rename(fs::u8path(temporary), fs::u8path(path), error);
  }
  if (error) {
    fs::remove(fs::u8path(temporary), error);
    return Failure{path + ": could not be replaced (" + error.message() + ")"};
  }
  return {};
}

Expected<void> WriteReport(const std::string& path, ReportFormat format, Operation operation,
                           const std::vector<TargetResult>& results) {
  return WriteFileWhole(path, ReportText(format, operation, results));
}
