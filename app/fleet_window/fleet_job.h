// The fleet window's Win32 side of the fleet library: text between UTF-16 and UTF-8, the lists of its combo
// boxes, a message box's icon, and the record exported in the window's words. The jobs themselves, their
// inputs and their news are portable (job_session.h, session_inputs.h).
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "commission.h"
#include "expected.h"
#include "job_session.h"
#include "operations.h"
#include "report_writer.h"
#include "session_inputs.h"

namespace app {

// The icon the dialog shows a bad input of the operation with: the card checks warn, the others stop.
UINT InputMessageIcon(Operation operation);

// Writes the as-built record halvanectl writes, CSV or JSON by the file's extension, in the window's words
// throughout (WindowReportWords): titles, states, operations, sources and messages as the list shows them,
// local times with their offset. A single operation's records, or a commission's rows with a column per step.
protocol::Expected<void> ExportReport(const std::wstring& path, const std::vector<ReportRecord>& records);
protocol::Expected<void> ExportReport(const std::wstring& path, const Plan& plan,
                                      const std::vector<CommissionResult>& results);
// The dialog's device types, in the order of its list.
std::vector<std::wstring> DeviceTypeNames();
// The dialog's button texts of the operations, in the order of the Operation list (without the scan).
std::vector<std::pair<Operation, std::wstring>> OperationChoices();

// Text between the window (UTF-16) and the engine (UTF-8).
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace app
