// The run's results on standard output, for a single operation and for a commission: a table for the
// installer, or JSON for scripts; and the JSON of one terminal's result, which the as-built record shares.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commission.h"
#include "operations.h"
#include "report_words.h"
#include "target_result.h"
#include "utc_text.h"  // FormatUtc, which the report shares

// One row per terminal in input order, then a summary line.
void WriteTable(std::ostream& out, Operation operation, const std::vector<TargetResult>& results);
// A commission's: one row per terminal in input order (its overall status, each step's outcome), then a
// summary line.
void WriteCommissionTable(std::ostream& out, const Plan& plan, const std::vector<CommissionResult>& results);

// {"operation", "results": [...], "summary": {...}} plus any extra members (the scan's figures).
nlohmann::json ResultsJson(Operation operation, const std::vector<TargetResult>& results,
                           const nlohmann::json& extra = nlohmann::json::object());
// {"job": "commission", "plan": [...], "results": [...], "summary": {...}}.
nlohmann::json CommissionJson(const Plan& plan, const std::vector<CommissionResult>& results);
void WriteJson(std::ostream& out, const nlohmann::json& document);
// The document as every JSON output is written: indented, malformed UTF-8 from the user's files replaced.
std::string JsonText(const nlohmann::json& document);

// The counts of a run, single operation or commission: {"total", "succeeded", ... "missing"}, and "inDoubt"
// when there are any.
nlohmann::json SummaryJson(const RunSummary& summary);

// One result as JSON, its words (source, status, message, back) the front end's; shared with the report.
nlohmann::json ResultJson(const TargetResult& result, const ReportWords& words = HalvanectlWords());
// One terminal of a commission: its target, status and failed step, each step as ResultJson with its
// "step", "outcome" and "unchanged", its return and the address text it was sent (a plan that sets them).
nlohmann::json CommissionResultJson(const Plan& plan, const CommissionResult& result,
                                    const ReportWords& words = HalvanectlWords());

// A commission's terminal as one result, for the words of its whole row: its target, status and return, why
// it was refused (message), when its plan ended (its latest step that ran).
TargetResult TerminalResultOf(const CommissionResult& result);

// The plan's steps in order, each in the front end's words: ["verify", "set-address", ...].
nlohmann::json PlanJson(const Plan& plan, const ReportWords& words = HalvanectlWords());

// The address text a set-address sent to the target, now or earlier: its exchange ended with `status`
// Succeeded or Failed; empty for a target it was not sent to.
std::string SentAddressText(const Target& target, TargetStatus status);
