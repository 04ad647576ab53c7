// The fleet window's adapter over the fleet library where Win32 or the window's own words come in: wide
// text, its lists, and the exported record.
#include "fleet_job.h"

#include "device_types.h"
#include "commission_report.h"
#include "report_writer.h"
#include "utc_text.h"
#include "utf_text.h"
#include "window_words.h"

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

Expected<void> ExportReport(const std::wstring& path, const std::vector<ReportRecord>& records) {
  const std::string narrowPath = Narrow(path);
  const ReportFormat format = ChooseReportFormat(narrowPath, "").value_or(ReportFormat::Csv);
  ReportWords words;
  words.source = [](const TargetResult& result) { return WindowSourceWords(result.target); };
  words.message = [](const TargetResult& result) { return WindowResultWords(result); };
  words.time = [](std::chrono::system_clock::time_point when) { return FormatLocal(when, OffsetStyle::Iso); };
  const Expected<void> written = WriteReport(narrowPath, format, records, words);
  // The system's reason would be English: the window names the file and what to look at instead.
  if (!written) return Failure{"报告无法写入,请检查路径和权限: " + narrowPath};
  return written;
}

Expected<void> ExportCommissionReport(const std::wstring& path, const Plan& plan,
                                     const std::vector<CommissionResult>& results) {
  const std::string narrowPath = Narrow(path);
  const ReportFormat format = ChooseReportFormat(narrowPath, "").value_or(ReportFormat::Csv);
  if (!WriteCommissionReport(narrowPath, format, plan, results)) {
    return Failure{"报告无法写入,请检查路径和权限: " + narrowPath};
  }
  return {};
}

}  // namespace app
