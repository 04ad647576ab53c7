// Formatting of results: aligned columns (CJK-aware through fmt) and JSON through nlohmann.
#include "result_output.h"

#include <fmt/format.h>


namespace {

std::string CodeText(const TargetResult& result) { return result.code ? std::to_string(*result.code) : "-"; }

std::string MessageText(const TargetResult& result) {
  if (result.status == TargetStatus::Refused) return result.target.source + ": " + result.message;
  if (result.earlier && result.status == TargetStatus::Succeeded) return result.message + " (done earlier)";
  return result.message;
}

std::string BackText(const TargetResult& result) {
  if (result.back == BackStatus::Back) return fmt::format("back after {:.1f} s", result.backAfterSeconds);
  return BackName(result.back);
}

}  // namespace

void WriteTable(std::ostream& out, Operation operation, const std::vector<TargetResult>& results) {
  bool anyBack = false;
  std::size_t ipWidth = 6;
  for (const TargetResult& result : results) {
    anyBack = anyBack || result.back != BackStatus::NotChecked;
    ipWidth = std::max(ipWidth, result.target.ip.size());
  }
  const int numberWidth = static_cast<int>(std::to_string(results.size()).size());
  std::string header = fmt::format("{:>{}}  {:<{}}  {:<4}  {:>4}  {:<7}  ", "#", numberWidth, "TARGET", ipWidth,
                                   "TYPE", "CODE", "STATUS");
  if (anyBack) header += fmt::format("{:<18}  ", "BACK");
  out << header << "MESSAGE\n";
  for (std::size_t i = 0; i < results.size(); ++i) {
    const TargetResult& result = results[i];
    std::string row = fmt::format("{:>{}}  {:<{}}  {:<4}  {:>4}  {:<7}  ", i + 1, numberWidth, result.target.ip,
                                  ipWidth, result.target.typeCode, CodeText(result), StatusName(result.status));
    if (anyBack) row += fmt::format("{:<18}  ", BackText(result));
    out << row << MessageText(result) << '\n';
  }
  const RunSummary summary = Summarize(results);
  out << fmt::format("{}: {} terminals, {} succeeded, {} failed, {} skipped, {} refused", TextsOf(operation).name,
                     summary.total, summary.succeeded, summary.failed, summary.skipped, summary.refused);
  if (summary.inDoubt > 0) out << fmt::format(", {} in doubt", summary.inDoubt);
  if (anyBack) out << fmt::format(", {} back, {} missing", summary.back, summary.missing);
  out << '\n';
}

nlohmann::json ResultJson(const TargetResult& result) {
  nlohmann::json row = {
      {"source", result.target.source},
      {"ip", result.target.ip},
      {"type", result.target.typeCode},
      {"status", StatusName(result.status)},
      {"code", result.code ? nlohmann::json(*result.code) : nlohmann::json(nullptr)},
      {"message", result.message},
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
    row["back"] = BackName(result.back);
    if (result.back == BackStatus::Back) row["backAfterSeconds"] = result.backAfterSeconds;
  }
  return row;
}

nlohmann::json ResultsJson(Operation operation, const std::vector<TargetResult>& results, const nlohmann::json& extra) {
  nlohmann::json rows = nlohmann::json::array();
  for (const TargetResult& result : results) rows.push_back(ResultJson(result));
  const RunSummary summary = Summarize(results);
  nlohmann::json document = {
      {"operation", TextsOf(operation).name},
      {"results", std::move(rows)},
      {"summary",
       {{"total", summary.total},
        {"succeeded", summary.succeeded},
        {"failed", summary.failed},
        {"skipped", summary.skipped},
        {"refused", summary.refused},
        {"back", summary.back},
        {"missing", summary.missing}}},
  };
  // Only a resume of a job cut short has terminals in doubt; every other document keeps its shape.
  if (summary.inDoubt > 0) document["summary"]["inDoubt"] = summary.inDoubt;
  for (const auto& [key, value] : extra.items()) document[key] = value;
  return document;
}

void WriteJson(std::ostream& out, const nlohmann::json& document) {
  // Text from the user's files may be malformed UTF-8; it is replaced rather than aborting the output.
  out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}
