// The installer's as-built record: what was done to each terminal, when, and what it answered.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "expected.h"
#include "operations.h"
#include "target_result.h"

enum class ReportFormat { Csv, Json };

// From --report-format ("csv", "json") or, when that is empty, from the file's extension. Nothing for
// anything else.
std::optional<ReportFormat> ChooseReportFormat(const std::string& path, const std::string& requested);

// Checked before anything is sent: fine when the report can be written at path, else why not. A path
// naming one of the job's inputs (targets file, journal, the file being sent) is refused, since the report
// would replace it. Writability is tried with a temporary file made as WriteReport makes its own.
protocol::Expected<void> CheckReportPath(const std::string& path, const std::vector<std::string>& inputs);

// One terminal's record: its result and the operation that produced it (none: no job ever ran on it).
struct ReportRecord {
  std::optional<Operation> operation;
  TargetResult result;
};

// How a front end words the cells that are words: where a target was named, the message, the time. Each left
// empty takes halvanectl's: the target's source, the result's message, FormatUtc.
struct ReportWords {
  std::function<std::string(const TargetResult&)> source;
  std::function<std::string(const TargetResult&)> message;
  std::function<std::string(std::chrono::system_clock::time_point)> time;
};

// One record per terminal: time, operation, target, type, source, status, result code, message, back, and
// when any record is a set-address the address text sent ("address", empty for a target it was not sent
// to). In CSV a cell a spreadsheet would read as a formula gets a leading apostrophe. In JSON the document's
// "operation" is the one all records share (null when they differ).
std::string ReportText(ReportFormat format, const std::vector<ReportRecord>& records, const ReportWords& words = {});
// halvanectl's report: one operation for every result.
std::string ReportText(ReportFormat format, Operation operation, const std::vector<TargetResult>& results);

// Written whole or not at all: into a temporary file beside path (a random name, created exclusively, never
// through a link), then renamed over it, keeping the old file's permissions; else why the file could not be
// written (and path is left as it was).
protocol::Expected<void> WriteReport(const std::string& path, ReportFormat format,
                                     const std::vector<ReportRecord>& records, const ReportWords& words = {});
protocol::Expected<void> WriteReport(const std::string& path, ReportFormat format, Operation operation,
                                     const std::vector<TargetResult>& results);

// A cell as a spreadsheet must show it: one that would be read as a formula gets a leading apostrophe.
std::string SpreadsheetText(const std::string& cell);

// The same for any text: the one way of replacing a file whole.
protocol::Expected<void> WriteFileWhole(const std::string& path, const std::string& text);
