// The report's file: its format, the checks made before a job begins, and the file replaced whole.
#include "report_path.h"

#include <filesystem>
#include <system_error>

#include "report_file.h"

using protocol::Expected;
using protocol::Failure;

// Picks csv or json for a report, checks its path ahead of a job, and swaps in a file's new text
// by a rename. The check and the write both start with ReplacementFile::Create, so the check meets
// the same folder errors the write would. Nothing is kept between the calls: a path that passed
// can still fail later, and WriteFileWhole then returns its own reason.
std::optional<ReportFormat> ChooseReportFormat(const std::string& path, const std::string& requested) {
  std::string format = requested;
  if (format.empty()) {
    format = std::filesystem::u8path(path).extension().u8string();
    // extension() keeps its dot: "door.CSV" gives ".CSV", then "CSV", and "csv" after the loop
    // below. A name without an extension stays empty and ends as nullopt.
    if (!format.empty() && format.front() == '.') format.erase(0, 1);
  }
  for (char& c : format) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (format == "csv") return ReportFormat::Csv;
  if (format == "json") return ReportFormat::Json;
  return std::nullopt;
}

Expected<void> CheckReportPath(const std::string& path, const std::vector<std::string>& inputs) {
  namespace fs = std::filesystem;
  const fs::path report = fs::u8path(path);
  std::error_code error;
  for (const std::string& input : inputs) {
    if (input.empty()) continue;
    const fs::path other = fs::u8path(input);
    // equivalent compares the files themselves, so a link to an input counts as that input, but it
    // needs both to exist; otherwise the resolved paths are compared.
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
  // Returning early destroys file, whose destructor closes and removes the partial file; path
  // itself is untouched until the rename.
  if (const Expected<void> written = file->Write(text); !written) {
    return Failure{path + ": writing failed (" + written.error() + ")"};
  }
  if (const Expected<void> replaced = file->ReplaceTarget(); !replaced) {
    return Failure{path + ": could not be replaced (" + replaced.error() + ")"};
  }
  return {};
}
