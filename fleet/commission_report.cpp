// Formatting of a commission's results through the single operations' pieces: ResultJson for every step,
// the CSV writer and its spreadsheet rule, the report's one way of replacing a file.
#include "commission_report.h"

#include <algorithm>

#include <fmt/format.h>

#include "csv.h"
#include "result_output.h"
#include "target_validation.h"

namespace {

// When the terminal's plan ended: its latest step that ran.
std::chrono::system_clock::time_point FinishedAt(const CommissionResult& result) {
  // Starts at the clock's epoch, the floor for the maximum, so a result without steps gives the
  // epoch itself.
  std::chrono::system_clock::time_point latest{};
  for (const StepResult& step : result.steps) latest = std::max(latest, step.result.finished);
  return latest;
}

// Empty when no step failed. The CSV cell shows that as an empty cell, while ResultsOf tests
// failedStep itself and writes null.
std::string FailedStepName(const CommissionResult& result) {
  return result.failedStep ? std::string(StepName(*result.failedStep)) : std::string();
}

// The address text the set-address step sent (now or earlier): empty when it sent none.
std::string SentAddress(const Plan& plan, const CommissionResult& result) {
  // The position in the plan also serves as the index into result.steps, so steps must hold an
  // entry for each plan step in plan order: with verify, set-address, door the index is 1.
  const std::optional<std::size_t> at = plan.PositionOf(Step::SetAddress);
  // A target with an error text leaves here, before its steps are indexed.
  if (!at || !result.target.error.empty()) return std::string();
  const TargetStatus status = result.steps[*at].result.status;
  // A failed step still yields its address, because the exchange was attempted; any other status,
  // such as skipped, gives an empty text.
  if (status != TargetStatus::Succeeded && status != TargetStatus::Failed) return std::string();
  return AddressTextOf(result.target);
}

// Carries back and missing whatever the plan is, unlike the table's summary line, which prints
// them only for a plan with WaitBack.
nlohmann::json SummaryJson(const std::vector<CommissionResult>& results) {
  const RunSummary summary = SummarizeCommission(results);
  return {{"total", summary.total},     {"succeeded", summary.succeeded}, {"failed", summary.failed},
          {"skipped", summary.skipped}, {"refused", summary.refused},     {"back", summary.back},
          {"missing", summary.missing}};
}

// Shared by CommissionJson and the JSON report, which differ in their rows only by withTime.
nlohmann::json ResultsOf(const Plan& plan, const std::vector<CommissionResult>& results, bool withTime) {
  nlohmann::json rows = nlohmann::json::array();
  for (const CommissionResult& result : results) {
    nlohmann::json steps = nlohmann::json::array();
    for (const StepResult& step : result.steps) {
      nlohmann::json row = ResultJson(step.result);
      for (const char* key : {"source", "ip", "type"}) row.erase(key);  // the terminal's, said once above
      row["step"] = StepName(step.step);
      row["outcome"] = StepOutcomeText(step);
      // Written only when true, so a reader has to take a missing key as false.
      if (step.unchanged) row["unchanged"] = true;
      // Only a step skipped because of an earlier one names its cause: when door fails, the
      // skipped network step carries "failedStep": "door". Other kinds of skip get no such key.
      if (step.result.status == TargetStatus::Skipped && step.result.skip == SkipReason::EarlierStepFailed) {
        row["failedStep"] = StepName(step.result.failedStep);
      }
      steps.push_back(std::move(row));
    }
    // These six keys are in each row, failedStep being null when nothing failed; the keys added
    // below depend on the result or the plan.
    nlohmann::json row = {{"source", result.target.source},
                          {"ip", result.target.ip},
                          {"type", result.target.typeCode},
                          {"status", StatusName(result.status)},
                          {"failedStep", result.failedStep ? nlohmann::json(FailedStepName(result)) : nlohmann::json(nullptr)},
                          {"steps", std::move(steps)}};
    if (result.status == TargetStatus::Refused) row["message"] = result.target.error;
    // Without a check for the terminal's return the key is left out, and the seconds are given
    // only for a terminal that did come back.
    if (result.back != BackStatus::NotChecked) {
      row["back"] = BackName(result.back);
      if (result.back == BackStatus::Back) row["backAfterSeconds"] = result.backAfterSeconds;
    }
    // Depends on the plan, not on the result, so all rows of one job agree on having the key; it
    // is an empty text where no address was sent.
    if (plan.Has(Step::SetAddress)) row["address"] = SentAddress(plan, result);
    if (withTime) row["time"] = FormatUtc(FinishedAt(result));
    rows.push_back(std::move(row));
  }
  return rows;
}

nlohmann::json PlanJson(const Plan& plan) {
  nlohmann::json steps = nlohmann::json::array();
  for (const Step step : plan.steps) steps.push_back(StepName(step));
  return steps;
}

}  // namespace

void WriteCommissionTable(std::ostream& out, const Plan& plan, const std::vector<CommissionResult>& results) {
  // 6 is the length of "TARGET", so the heading fits even over shorter texts; a 12-character ip
  // widens the column to 12.
  std::size_t ipWidth = 6;
  for (const CommissionResult& result : results) ipWidth = std::max(ipWidth, result.target.ip.size());
  std::vector<std::size_t> widths;
  for (const Step step : plan.steps) {
    std::size_t width = StepName(step).size();
    for (const CommissionResult& result : results) {
      // The width is pushed only after this inner loop, so the count of finished widths is the
      // index of the step being measured: 0 for the first, 1 for the second.
      const std::size_t at = widths.size();
      // A refused row prints its error in place of the step cells, so it must not widen them, and
      // its steps are not indexed here.
      if (result.status != TargetStatus::Refused) width = std::max(width, StepOutcomeText(result.steps[at]).size());
    }
    widths.push_back(width);
  }
  // Digits of the highest row number: 120 results need a width of 3.
  const int numberWidth = static_cast<int>(std::to_string(results.size()).size());
  // The inner {} of each pair takes its width from the argument that follows the value, so the
  // order of the arguments matters.
  std::string header = fmt::format("{:>{}}  {:<{}}  {:<4}  {:<8}", "#", numberWidth, "TARGET", ipWidth, "TYPE", "STATUS");
  for (std::size_t s = 0; s < plan.steps.size(); ++s) header += fmt::format("  {:<{}}", StepName(plan.steps[s]), widths[s]);
  while (!header.empty() && header.back() == ' ') header.pop_back();
  out << header << '\n';
  for (std::size_t i = 0; i < results.size(); ++i) {
    const CommissionResult& result = results[i];
    std::string row = fmt::format("{:>{}}  {:<{}}  {:<4}  {:<8}", i + 1, numberWidth, result.target.ip, ipWidth,
                                  result.target.typeCode, StatusName(result.status));
    if (result.status == TargetStatus::Refused) {
      row += "  " + result.target.source + ": " + result.target.error;
    } else {
      for (std::size_t s = 0; s < plan.steps.size(); ++s) {
        row += fmt::format("  {:<{}}", StepOutcomeText(result.steps[s]), widths[s]);
      }
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out << row << '\n';
  }
  const RunSummary summary = SummarizeCommission(results);
  out << fmt::format("commission {}: {} terminals, {} succeeded, {} failed, {} skipped, {} refused", StepList(plan),
                     summary.total, summary.succeeded, summary.failed, summary.skipped, summary.refused);
  if (plan.Has(Step::WaitBack)) out << fmt::format(", {} back, {} missing", summary.back, summary.missing);
  out << '\n';
}

nlohmann::json CommissionJson(const Plan& plan, const std::vector<CommissionResult>& results) {
  return {{"job", "commission"}, {"plan", PlanJson(plan)}, {"results", ResultsOf(plan, results, false)},
          {"summary", SummaryJson(results)}};
}

std::string CommissionReportText(ReportFormat format, const Plan& plan, const std::vector<CommissionResult>& results) {
  if (format == ReportFormat::Json) {
    const nlohmann::json document = {{"job", "commission"}, {"plan", PlanJson(plan)},
                                     {"records", ResultsOf(plan, results, true)}, {"summary", SummaryJson(results)}};
    // The replace handler turns invalid UTF-8 into replacement characters; the default one would
    // throw and no report would be produced. The false keeps Chinese text readable instead of
    // escaping it.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  }
  std::string text = "\xEF\xBB\xBF";  // spreadsheets open a UTF-8 file with its byte-order mark as UTF-8
  // The cells below must follow this order: six fixed columns, one per step, back, then the
  // optional address. A plan of verify and set-address makes 6 + 2 + 1 + 1 = 10 columns.
  std::vector<std::string> header = {"time", "target", "type", "source", "status", "failed step"};
  for (const Step step : plan.steps) header.emplace_back(StepName(step));
  header.emplace_back("back");
  const bool address = plan.Has(Step::SetAddress);
  if (address) header.emplace_back("address");
  text += CsvLine(header);
  for (const CommissionResult& result : results) {
    std::vector<std::string> cells = {FormatUtc(FinishedAt(result)), result.target.ip,
                                      result.target.typeCode,          result.target.source,
                                      StatusName(result.status),       FailedStepName(result)};
    // Runs over the result's own steps, so the cells line up with the header only if a refused
    // terminal also has an entry for each plan step. Each of its step cells repeats the refusal.
    for (const StepResult& step : result.steps) {
      cells.push_back(result.status == TargetStatus::Refused ? "refused: " + result.target.error : StepOutcomeText(step));
    }
    // This column is present even when the plan has no WaitBack, unlike the address column.
    cells.emplace_back(BackName(result.back));
    if (address) cells.push_back(SentAddress(plan, result));
    // Must come before CsvLine: once a field is quoted, its first character is the quote and no
    // longer the one a spreadsheet would act on.
    for (std::string& cell : cells) cell = SpreadsheetText(cell);
    text += CsvLine(cells);
  }
  return text;
}

protocol::Expected<void> WriteCommissionReport(const std::string& path, ReportFormat format, const Plan& plan,
                                               const std::vector<CommissionResult>& results) {
  return WriteFileWhole(path, CommissionReportText(format, plan, results));
}
