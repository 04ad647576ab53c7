// Writing the as-built record as CSV (for the spreadsheet the target list came from) or JSON, for both kinds
// of job: each kind gives its rows of cells and its JSON records, and they are written one way.
#include "report_writer.h"

#include <algorithm>
#include <string_view>

#include "csv.h"
#include "result_output.h"

// What a spreadsheet would take for a formula, not text: a cell that opens with =, +, - or @ (or a tab or CR,
// which some strip before looking). The report carries text from outside (the IP and type cells of a
// targets list, its file name in the source, messages quoting them), and opening it must not run any of it.
// A leading apostrophe makes such a cell plain text; the reader still sees what was written after it. Only
// the CSV report needs it: JSON and the journal are read by programs, which must get the text as it was, and
// CsvField stays a faithful writer of any text.
std::string SpreadsheetText(const std::string& cell) {
  if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos) {
    return "'" + cell;
  }
  return cell;
}

namespace {

// A record as the spreadsheet gets it: its header and a row of cells per terminal.
struct Sheet {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  // The column of the result code, our own number, which must stay a number: -2 is no formula.
  std::optional<std::size_t> numberColumn;
};

std::string CsvText(const Sheet& sheet) {
  std::string text = "\xEF\xBB\xBF";  // spreadsheets open a UTF-8 file with its byte-order mark as UTF-8
  // Every other cell goes through SpreadsheetText, our own words too, so that which of them may hold
  // outside text (or a front end's words that open with a sign) needs no argument.
  auto add = [&](const std::vector<std::string>& cells) {
    std::vector<std::string> shown;
    shown.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      shown.push_back(sheet.numberColumn == i ? cells[i] : SpreadsheetText(cells[i]));
    }
    text += CsvLine(shown);
  };
  add(sheet.header);
  for (const std::vector<std::string>& row : sheet.rows) add(row);
  return text;
}

// whole: the operation of the document as a whole, the one every record shares.
std::string SingleText(ReportFormat format, const std::vector<ReportRecord>& records, const ReportWords& words,
                       const std::optional<Operation>& whole) {
  auto nameOf = [&](const std::optional<Operation>& operation) {
    return operation ? words.operation(*operation) : std::string();
  };
  // The address text sent: only a set-address sends one.
  auto addressOf = [](const ReportRecord& record) {
    return record.operation == Operation::SetAddress
               ? SentAddressText(record.result.target, record.result.status)
               : std::string();
  };
  if (format == ReportFormat::Json) {
    nlohmann::json list = nlohmann::json::array();
    for (const ReportRecord& record : records) {
      nlohmann::json json = ResultJson(record.result, words);
      json["time"] = words.time(record.result.finished);
      json["operation"] = record.operation ? nlohmann::json(nameOf(record.operation)) : nlohmann::json(nullptr);
      if (record.operation == Operation::SetAddress) json["address"] = addressOf(record);
      list.push_back(std::move(json));
    }
    const nlohmann::json operation = whole ? nlohmann::json(nameOf(whole)) : nlohmann::json(nullptr);
    return JsonText({{"operation", operation}, {"records", std::move(list)}});
  }
  const ReportTitles& titles = words.titles;
  const bool anyAddress = std::any_of(records.begin(), records.end(), [](const ReportRecord& record) {
    return record.operation == Operation::SetAddress;
  });
  Sheet sheet;
  sheet.header = {titles.time,   titles.operation, titles.target,  titles.type, titles.source,
                  titles.status, titles.code,      titles.message, titles.back};
  sheet.numberColumn = 6;
  if (anyAddress) sheet.header.push_back(titles.address);
  for (const ReportRecord& record : records) {
    const TargetResult& result = record.result;
    std::vector<std::string> cells = {words.time(result.finished),
                                      nameOf(record.operation),
                                      result.target.ip,
                                      result.target.typeCode,
                                      words.source(result),
                                      words.status(result.status),
                                      result.code ? std::to_string(*result.code) : std::string(),
                                      words.message(result),
                                      words.back(result.back)};
    if (anyAddress) cells.push_back(addressOf(record));
    sheet.rows.push_back(std::move(cells));
  }
  return CsvText(sheet);
}

}  // namespace

std::string ReportText(ReportFormat format, const std::vector<ReportRecord>& records, const ReportWords& words) {
  const bool shared = !records.empty() && std::all_of(records.begin(), records.end(), [&](const ReportRecord& record) {
    return record.operation && record.operation == records.front().operation;
  });
  return SingleText(format, records, words, shared ? records.front().operation : std::nullopt);
}

std::string ReportText(ReportFormat format, Operation operation, const std::vector<TargetResult>& results,
                       const ReportWords& words) {
  std::vector<ReportRecord> records;
  records.reserve(results.size());
  for (const TargetResult& result : results) records.push_back(ReportRecord{operation, result});
  return SingleText(format, records, words, operation);
}

std::string ReportText(ReportFormat format, const Plan& plan, const std::vector<CommissionResult>& results,
                       const ReportWords& words) {
  if (format == ReportFormat::Json) {
    nlohmann::json records = nlohmann::json::array();
    for (const CommissionResult& result : results) {
      nlohmann::json record = CommissionResultJson(plan, result, words);
      record["time"] = words.time(TerminalResultOf(result).finished);
      records.push_back(std::move(record));
    }
    return JsonText({{"job", "commission"},
                     {"plan", PlanJson(plan, words)},
                     {"records", std::move(records)},
                     {"summary", SummaryJson(SummarizeCommission(results))}});
  }
  const ReportTitles& titles = words.titles;
  const std::optional<std::size_t> addressStep = plan.PositionOf(Step::SetAddress);
  Sheet sheet;
  sheet.header = {titles.time, titles.target, titles.type, titles.source, titles.status, titles.failedStep};
  for (const Step step : plan.steps) sheet.header.push_back(words.step(step));
  sheet.header.push_back(titles.back);
  if (addressStep) sheet.header.push_back(titles.address);
  for (const CommissionResult& result : results) {
    const TargetResult whole = TerminalResultOf(result);
    std::vector<std::string> cells = {words.time(whole.finished),   result.target.ip,
                                      result.target.typeCode,       words.source(whole),
                                      words.status(result.status),
                                      result.failedStep ? words.step(*result.failedStep) : std::string()};
    for (const StepResult& step : result.steps) {
      cells.push_back(result.status == TargetStatus::Refused ? words.refusedStep(result.target)
                                                             : words.outcome(result, step));
    }
    cells.push_back(words.back(result.back));
    if (addressStep) cells.push_back(SentAddressText(result.target, result.steps[*addressStep].result.status));
    sheet.rows.push_back(std::move(cells));
  }
  return CsvText(sheet);
}

protocol::Expected<void> WriteReport(const std::string& path, ReportFormat format,
                                     const std::vector<ReportRecord>& records, const ReportWords& words) {
  return WriteFileWhole(path, ReportText(format, records, words));
}

protocol::Expected<void> WriteReport(const std::string& path, ReportFormat format, Operation operation,
                                     const std::vector<TargetResult>& results, const ReportWords& words) {
  return WriteFileWhole(path, ReportText(format, operation, results, words));
}

protocol::Expected<void> WriteReport(const std::string& path, ReportFormat format, const Plan& plan,
                                     const std::vector<CommissionResult>& results, const ReportWords& words) {
  return WriteFileWhole(path, ReportText(format, plan, results, words));
}
