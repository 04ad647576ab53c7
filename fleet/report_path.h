// Where the as-built record goes: its format from the name, the path checked before anything is sent, and
// the one way of replacing a file whole.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "expected.h"

enum class ReportFormat { Csv, Json };

// From --report-format ("csv", "json") or, when that is empty, from the file's extension. Nothing for
// anything else.
std::optional<ReportFormat> ChooseReportFormat(const std::string& path, const std::string& requested);

// Checked before anything is sent: fine when the report can be written at path, else why not. A path
// naming one of the job's inputs (targets file, journal, the file being sent) is refused, since the report
// would replace it. Writability is tried with a temporary file made as WriteReport makes its own.
protocol::Expected<void> CheckReportPath(const std::string& path, const std::vector<std::string>& inputs);

// Written whole or not at all: into a temporary file beside path (a random name, created exclusively, never
// through a link), then renamed over it, keeping the old file's permissions; else why the file could not be
// written (and path is left as it was).
protocol::Expected<void> WriteFileWhole(const std::string& path, const std::string& text);
