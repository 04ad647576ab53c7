// The run's results on standard output: a table for the installer, or JSON for scripts.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "operations.h"
#include "target_result.h"
#include "utc_text.h"  // FormatUtc, which the report shares

// One row per terminal in input order, then a summary line.
void WriteTable(std::ostream& out, Operation operation, const std::vector<TargetResult>& results);

// {"operation", "results": [...], "summary": {...}} plus any extra members (the scan's figures).
nlohmann::json ResultsJson(Operation operation, const std::vector<TargetResult>& results,
                           const nlohmann::json& extra = nlohmann::json::object());
void WriteJson(std::ostream& out, const nlohmann::json& document);

// One result as JSON, shared with the report.
nlohmann::json ResultJson(const TargetResult& result);
