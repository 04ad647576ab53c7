// Formatting of results: aligned columns (CJK-aware through fmt) and JSON through nlohmann.
#include "result_output.h"

#include <algorithm>

#include <fmt/format.h>

#include "target_validation.h"

namespace {

// Tests whether a code is there, not its value: code 0 prints as "0" and only a result without one
// prints "-". ResultJson writes null for the same case.
std::string CodeText(const TargetResult& result) { return result.code ? std::to_string(*result.code) : "-"; }

// A refused target's message is led by its source, so the reader can find the entry to correct.
// The "(done earlier)" note goes on successes only: an earlier result of any other status keeps
// its bare message, since nothing can be called done.
std::string MessageText(const TargetResult& result) {
  if (result.status == TargetStatus::Refused) return result.target.source + ": " + result.message;
  if (result.earlier && result.status == TargetStatus::Succeeded) return result.message + " (done earlier)";
  return result.message;
}

// Seconds mean something only for Back, so every other status prints just its name. 12.34 gives
// "back after 12.3 s", 17 characters, which fits the 18 of the BACK column.
std::string BackText(const TargetResult& result) {
  if (result.back == BackStatus::Back) return fmt::format("back after {:.1f} s", result.backAfterSeconds);
  return BackName(result.back);
}

}  // namespace

// Goes over the results twice: first to learn the widths and whether a BACK column is needed, then
// to print, because the header must be laid out before the first row.
void WriteTable(std::ostream& out, Operation operation, const std::vector<TargetResult>& results) {
  bool anyBack = false;
  // The length of "TARGET", so the heading fits even when there are no results or only short
  // addresses.
  std::size_t ipWidth = 6;
  for (const TargetResult& result : results) {
    anyBack = anyBack || result.back != BackStatus::NotChecked;
    ipWidth = std::max(ipWidth, result.target.ip.size());
  }
  // Digits of the highest row number: 120 results give 3. An empty list gives "0" and so 1, still
  // enough for "#".
  const int numberWidth = static_cast<int>(std::to_string(results.size()).size());
  std::string header = fmt::format("{:>{}}  {:<{}}  {:<4}  {:>4}  {:<7}  ", "#", numberWidth, "TARGET", ipWidth,
                                   "TYPE", "CODE", "STATUS");
  // Header, rows and summary all go by the same flag; a cell added under another condition would
  // shift the MESSAGE column.
  if (anyBack) header += fmt::format("{:<18}  ", "BACK");
  out << header << "MESSAGE\n";
  for (std::size_t i = 0; i < results.size(); ++i) {
    const TargetResult& result = results[i];
    // Each nested {} takes its width from the argument after the value, so a value and its width
    // must stay next to each other in this order.
    std::string row = fmt::format("{:>{}}  {:<{}}  {:<4}  {:>4}  {:<7}  ", i + 1, numberWidth, result.target.ip,
                                  ipWidth, result.target.typeCode, CodeText(result), StatusName(result.status));
    if (anyBack) row += fmt::format("{:<18}  ", BackText(result));
    out << row << MessageText(result) << '\n';
  }
  const RunSummary summary = Summarize(results);
  out << fmt::format("{}: {} terminals, {} succeeded, {} failed, {} skipped, {} refused", TextsOf(operation).name,
                     summary.total, summary.succeeded, summary.failed, summary.skipped, summary.refused);
  // The summary line is still open here: the optional counts are appended to it and the newline
  // comes last.
  if (summary.inDoubt > 0) out << fmt::format(", {} in doubt", summary.inDoubt);
  if (anyBack) out << fmt::format(", {} back, {} missing", summary.back, summary.missing);
  out << '\n';
}

// Needs each result that is not refused to hold one step result per plan step, in plan order,
// since cells and widths are looked up by the step's position in the plan.
void WriteCommissionTable(std::ostream& out, const Plan& plan, const std::vector<CommissionResult>& results) {
  std::size_t ipWidth = 6;
  for (const CommissionResult& result : results) ipWidth = std::max(ipWidth, result.target.ip.size());
  std::vector<std::size_t> widths;
  for (const Step step : plan.steps) {
    std::size_t width = StepName(step).size();
    for (const CommissionResult& result : results) {
      // A step's width is pushed only after its results are measured, so the count of widths so
      // far is the index of the current step: with two pushed, this reads steps[2]. Refused
      // results are passed over because their rows have no step cells.
      const std::size_t at = widths.size();
      if (result.status != TargetStatus::Refused) width = std::max(width, StepOutcomeText(result.steps[at]).size());
    }
    widths.push_back(width);
  }
  const int numberWidth = static_cast<int>(std::to_string(results.size()).size());
  std::string header = fmt::format("{:>{}}  {:<{}}  {:<4}  {:<8}", "#", numberWidth, "TARGET", ipWidth, "TYPE", "STATUS");
  // The separator leads each step column, and the padding left after the last one is trimmed
  // below, as it is for the rows.
  for (std::size_t s = 0; s < plan.steps.size(); ++s) header += fmt::format("  {:<{}}", StepName(plan.steps[s]), widths[s]);
  while (!header.empty() && header.back() == ' ') header.pop_back();
  out << header << '\n';
  for (std::size_t i = 0; i < results.size(); ++i) {
    const CommissionResult& result = results[i];
    std::string row = fmt::format("{:>{}}  {:<{}}  {:<4}  {:<8}", i + 1, numberWidth, result.target.ip, ipWidth,
                                  result.target.typeCode, StatusName(result.status));
    if (result.status == TargetStatus::Refused) {
      // The reason takes the place of all the step cells, so its length widens no column.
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
  // Goes by the plan, not by the results as WriteTable does: a plan that waits prints "0 back, 0
  // missing" even when no terminal was checked.
  if (plan.Has(Step::WaitBack)) out << fmt::format(", {} back, {} missing", summary.back, summary.missing);
  out << '\n';
}

nlohmann::json SummaryJson(const RunSummary& summary) {
  nlohmann::json json = {{"total", summary.total},     {"succeeded", summary.succeeded}, {"failed", summary.failed},
                         {"skipped", summary.skipped}, {"refused", summary.refused},     {"back", summary.back},
                         {"missing", summary.missing}};
  // Only a resume of a job cut short has terminals in doubt; every other document keeps its shape.
  if (summary.inDoubt > 0) json["inDoubt"] = summary.inDoubt;
  return json;
}

// The keys set here are in every row, with a null code when there is none. Those added below are
// left out when they don't apply, so a reader must test for them. Callers add their own keys to
// the returned object.
nlohmann::json ResultJson(const TargetResult& result, const ReportWords& words) {
  nlohmann::json row = {
      {"source", words.source(result)},
      {"ip", result.target.ip},
      {"type", result.target.typeCode},
      {"status", words.status(result.status)},
      {"code", result.code ? nlohmann::json(*result.code) : nlohmann::json(nullptr)},
      {"message", words.message(result)},
      {"seconds", result.seconds},
  };
  if (result.earlier) row["earlier"] = true;
  if (result.door) {
    row["door"] = {{"unlockDelay", result.door->unlockDelay},
                   {"unlockLevel", result.door->unlockLevel},
                   {"sensorDelay", result.door->sensorDelay},
                   {"sensorMode", result.door->sensorMode}};
  }
  if (result.back != BackStatus::NotChecked) {
    row["back"] = words.back(result.back);
    if (result.back == BackStatus::Back) row["backAfterSeconds"] = result.backAfterSeconds;
  }
  return row;
}

// Code and seconds stay at their defaults, as they belong to single steps. A message is set only
// for a refused terminal.
TargetResult TerminalResultOf(const CommissionResult& result) {
  TargetResult whole;
  whole.target = result.target;
  whole.status = result.status;
  if (result.status == TargetStatus::Refused) whole.message = result.target.error;
  whole.back = result.back;
  whole.backAfterSeconds = result.backAfterSeconds;
  // Takes the latest time wherever it stands in the plan, so a last step with an older time does
  // not pull it back.
  for (const StepResult& step : result.steps) whole.finished = std::max(whole.finished, step.result.finished);
  return whole;
}

std::string SentAddressText(const Target& target, TargetStatus status) {
  // Failed counts as sent because the exchange took place and the terminal may hold the new
  // address. Any other status gives an empty text, and so does a target with an error, whatever
  // its status.
  const bool sent = status == TargetStatus::Succeeded || status == TargetStatus::Failed;
  if (!sent || !target.error.empty()) return std::string();
  return AddressTextOf(target);
}

nlohmann::json CommissionResultJson(const Plan& plan, const CommissionResult& result, const ReportWords& words) {
  nlohmann::json steps = nlohmann::json::array();
  for (const StepResult& step : result.steps) {
    nlohmann::json row = ResultJson(step.result, words);
    for (const char* key : {"source", "ip", "type"}) row.erase(key);  // the terminal's, said once above
    row["step"] = words.step(step.step);
    row["outcome"] = words.outcome(result, step);
    if (step.unchanged) row["unchanged"] = true;
    // Names the step that held this one back: if door fails and a later step is skipped for it,
    // the later step's row carries door. The terminal's own "failedStep" below comes from the
    // result as a whole.
    if (step.result.status == TargetStatus::Skipped && step.result.skip == SkipReason::EarlierStepFailed) {
      row["failedStep"] = words.step(step.result.failedStep);
    }
    steps.push_back(std::move(row));
  }
  const TargetResult whole = TerminalResultOf(result);
  nlohmann::json row = {{"source", words.source(whole)},
                        {"ip", result.target.ip},
                        {"type", result.target.typeCode},
                        {"status", words.status(result.status)},
                        {"failedStep", result.failedStep ? nlohmann::json(words.step(*result.failedStep)) : nlohmann::json(nullptr)},
                        {"steps", std::move(steps)}};
  if (result.status == TargetStatus::Refused) row["message"] = words.message(whole);
  if (result.back != BackStatus::NotChecked) {
    row["back"] = words.back(result.back);
    if (result.back == BackStatus::Back) row["backAfterSeconds"] = result.backAfterSeconds;
  }
  // The position in the plan is also the index into the steps, so every result, a refused one too,
  // must hold a step result for each plan step. The key is there whenever the plan sets addresses,
  // empty if none was sent.
  if (const std::optional<std::size_t> at = plan.PositionOf(Step::SetAddress)) {
    row["address"] = SentAddressText(result.target, result.steps[*at].result.status);
  }
  return row;
}

nlohmann::json PlanJson(const Plan& plan, const ReportWords& words) {
  // Made an array from the start, so an empty plan is written as [] and not as null.
  nlohmann::json steps = nlohmann::json::array();
  for (const Step step : plan.steps) steps.push_back(words.step(step));
  return steps;
}

nlohmann::json ResultsJson(Operation operation, const std::vector<TargetResult>& results, const nlohmann::json& extra) {
  nlohmann::json rows = nlohmann::json::array();
  for (const TargetResult& result : results) rows.push_back(ResultJson(result));
  nlohmann::json document = {
      {"operation", TextsOf(operation).name},
      {"results", std::move(rows)},
      {"summary", SummaryJson(Summarize(results))},
  };
  // Merged last, so an extra member with the name of a standard one replaces it.
  for (const auto& [key, value] : extra.items()) document[key] = value;
  return document;
}

nlohmann::json CommissionJson(const Plan& plan, const std::vector<CommissionResult>& results) {
  nlohmann::json rows = nlohmann::json::array();
  for (const CommissionResult& result : results) rows.push_back(CommissionResultJson(plan, result));
  // nlohmann turns a list of pairs that each begin with a string into an object, so each entry
  // must keep that form or the whole becomes an array.
  return {{"job", "commission"}, {"plan", PlanJson(plan)}, {"results", std::move(rows)},
          {"summary", SummaryJson(SummarizeCommission(results))}};
}

std::string JsonText(const nlohmann::json& document) {
  // Text from the user's files may be malformed UTF-8; it is replaced rather than aborting the output.
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// The whole text is built before the stream is touched, so a failure while formatting leaves no
// partial document.
void WriteJson(std::ostream& out, const nlohmann::json& document) { out << JsonText(document); }
