// The installer's as-built record: what was done to each terminal, when, and what it answered.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "operations.h"
#include "target_result.h"

enum class ReportFormat { Csv, Json };

// From --report-format ("csv", "json") or, when that is empty, from the file's extension. Nothing for
// anything else.
std::optional<ReportFormat> ChooseReportFormat(const std::string& path, const std::string& requested);

// One record per terminal: time, operation, target, type, source, status, result code, message, back.
std::string ReportText(ReportFormat format, Operation operation, const std::vector<TargetResult>& results);

// Empty on success, else why the file could not be written.
std::string WriteReport(const std::string& path, ReportFormat format, Operation operation,
                        const std::vector<TargetResult>& results);
