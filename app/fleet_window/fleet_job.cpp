// The fleet window's adapter over the fleet library where Win32 or the window's own words come in: wide
// text, its lists, and the exported record.
#include "fleet_job.h"

#include <functional>

#include "device_types.h"
#include "report_path.h"
#include "report_writer.h"
#include "utf_text.h"
#include "window_record_words.h"

using protocol::Expected;
using protocol::Failure;
using protocol::Utf16ToUtf8;
using protocol::Utf8ToUtf16;

namespace app {

std::wstring Wide(const std::string& text) {
  const std::optional<std::u16string> units = Utf8ToUtf16(text);
  if (!units) return std::wstring(text.begin(), text.end());
  return std::wstring(units->begin(), units->end());
}

std::string Narrow(const std::wstring& text) {
  return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

std::vector<std::wstring> DeviceTypeNames() {
  std::vector<std::wstring> names;
  for (const DeviceType& type : kDeviceTypes) names.push_back(Wide(std::string(type.name)));
  return names;
}

std::vector<std::pair<Operation, std::wstring>> OperationChoices() {
  std::vector<std::pair<Operation, std::wstring>> choices;
  for (int i = 0; i < static_cast<int>(Operation::Scan); ++i) {
    const auto operation = static_cast<Operation>(i);
    choices.emplace_back(operation, Wide(std::string(LabelOf(operation))));
  }
  return choices;
}

UINT InputMessageIcon(Operation operation) {
  return operation == Operation::AddCard || operation == Operation::DeleteCard ? MB_OK : MB_ICONERROR;
}

namespace {

// The record written by `write` to the file, in the format its extension names (CSV when none).
Expected<void> ExportRecord(
    const std::wstring& path,
    const std::function<Expected<void>(const std::string& path, ReportFormat format, const ReportWords& words)>& write) {
  const std::string narrowPath = Narrow(path);
  const ReportFormat format = ChooseReportFormat(narrowPath, "").value_or(ReportFormat::Csv);
  // The system's reason would be English: the window names the file and what to look at instead.
  if (!write(narrowPath, format, WindowReportWords())) return Failure{"报告无法写入,请检查路径和权限: " + narrowPath};
  return {};
}

}  // namespace

Expected<void> ExportReport(const std::wstring& path, const std::vector<ReportRecord>& records) {
  return ExportRecord(path, [&](const std::string& file, ReportFormat format, const ReportWords& words) {
    return WriteReport(file, format, records, words);
  });
}

Expected<void> ExportReport(const std::wstring& path, const Plan& plan, const std::vector<CommissionResult>& results) {
  return ExportRecord(path, [&](const std::string& file, ReportFormat format, const ReportWords& words) {
    return WriteReport(file, format, plan, results, words);
  });
}

}  // namespace app
