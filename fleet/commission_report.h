// A commission's results: halvanectl's table, the JSON output, and the as-built record (CSV or JSON), one
// row per terminal with a column per step.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commission.h"
#include "expected.h"
#include "report_writer.h"

// One row per terminal in input order (its overall status, the step that failed, each step's outcome),
// then a summary line.
void WriteCommissionTable(std::ostream& out, const Plan& plan, const std::vector<CommissionResult>& results);

// {"job": "commission", "plan": [...], "results": [...], "summary": {...}}; each result holds its steps, each
// step as a single operation's result (ResultJson) with its "step" and "unchanged".
nlohmann::json CommissionJson(const Plan& plan, const std::vector<CommissionResult>& results);

// The as-built record. CSV: time, target, type, source, status, failed step, one column per step
// ("ok (0)", "unchanged (0)", "failed (-1)", "skipped: step door failed"), back, and the address text sent
// when the plan sets addresses; cells a spreadsheet would read as formulas get a leading apostrophe. JSON:
// CommissionJson with "records" for "results" and each record's time.
std::string CommissionReportText(ReportFormat format, const Plan& plan, const std::vector<CommissionResult>& results);
// Written whole or not at all, as WriteReport.
protocol::Expected<void> WriteCommissionReport(const std::string& path, ReportFormat format, const Plan& plan,
                                               const std::vector<CommissionResult>& results);
