// The installer's as-built record of any job: what was done to each terminal, when, and what it answered.
// One writer for both kinds of job (a single operation: a row per terminal with its operation; a commission:
// a row per terminal with a column per step), as CSV or JSON, its words the front end's (report_words.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commission.h"
#include "expected.h"
#include "operations.h"
#include "report_path.h"
#include "report_words.h"
#include "target_result.h"

// One terminal's record: its result and the operation that produced it (none: no job ever ran on it).
struct ReportRecord {
  std::optional<Operation> operation;
  TargetResult result;
};

// A single operation's record. CSV: a row per record: time, operation, target, type, source, status, result
// code, message, back, and when any record is a set-address the address text sent ("address", empty for a
// target it was not sent to). JSON: {"operation", "records"}, each record ResultJson with its time and
// operation; the document's "operation" is the one all records share (null when they differ).
std::string ReportText(ReportFormat format, const std::vector<ReportRecord>& records,
                       const ReportWords& words = HalvanectlWords());
// halvanectl's report: one operation for every result.
std::string ReportText(ReportFormat format, Operation operation, const std::vector<TargetResult>& results,
                       const ReportWords& words = HalvanectlWords());
// A commission's record. CSV: a row per terminal: time, target, type, source, status, failed step, one column
// per step ("ok (0)", "unchanged (0)", "failed (-1)", "skipped: step door failed"), back, and the address
// text sent when the plan sets addresses. JSON: {"job": "commission", "plan", "records", "summary"}, each
// record CommissionResultJson with its time.
std::string ReportText(ReportFormat format, const Plan& plan, const std::vector<CommissionResult>& results,
                       const ReportWords& words = HalvanectlWords());

// Each written whole or not at all (WriteFileWhole).
protocol::Expected<void> WriteReport(const std::string& path, ReportFormat format,
                                     const std::vector<ReportRecord>& records,
                                     const ReportWords& words = HalvanectlWords());
protocol::Expected<void> WriteReport(const std::string& path, ReportFormat format, Operation operation,
                                     const std::vector<TargetResult>& results,
                                     const ReportWords& words = HalvanectlWords());
protocol::Expected<void> WriteReport(const std::string& path, ReportFormat format, const Plan& plan,
                                     const std::vector<CommissionResult>& results,
                                     const ReportWords& words = HalvanectlWords());

// A cell as a spreadsheet must show it: one that would be read as a formula gets a leading apostrophe.
std::string SpreadsheetText(const std::string& cell);
