// How a front end words the result cells that are words: the record's column titles, states, operations,
// steps and their outcomes, where a target was named, messages and the time. Every member starts as
// halvanectl's words; the fleet window's are in window_record_words.h.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "commission.h"
#include "operations.h"
#include "target_result.h"
#include "utc_text.h"

// The CSV record's header. A commission's step columns take the step's words.
struct ReportTitles {
  std::string time = "time";
  std::string operation = "operation";
  std::string target = "target";
  std::string type = "type";
  std::string source = "source";
  std::string status = "status";
  std::string code = "code";
  std::string message = "message";
  std::string back = "back";
  std::string address = "address";
  std::string failedStep = "failed step";
};

struct ReportWords {
  ReportTitles titles;
  // Where the target was named: "building.csv line 2".
  std::function<std::string(const TargetResult&)> source = [](const TargetResult& result) {
    return result.target.source;
  };
  // What the terminal answered, or why it did not run.
  std::function<std::string(const TargetResult&)> message = [](const TargetResult& result) { return result.message; };
  std::function<std::string(std::chrono::system_clock::time_point)> time = [](std::chrono::system_clock::time_point when) {
    return FormatUtc(when);
  };
  std::function<std::string(TargetStatus)> status = [](TargetStatus value) { return std::string(StatusName(value)); };
  std::function<std::string(BackStatus)> back = [](BackStatus value) { return std::string(BackName(value)); };
  std::function<std::string(Operation)> operation = [](Operation value) { return std::string(TextsOf(value).name); };
  std::function<std::string(Step)> step = [](Step value) { return std::string(StepName(value)); };
  // One step of a terminal's plan: "ok (0)", "skipped: step door failed"; `whole` is the terminal's.
  std::function<std::string(const CommissionResult& whole, const StepResult& step)> outcome =
      [](const CommissionResult&, const StepResult& one) { return StepOutcomeText(one); };
  // Each step cell of a refused terminal's CSV row: "refused: unlock delay '300' is not 1-150".
  std::function<std::string(const Target&)> refusedStep = [](const Target& target) {
    return "refused: " + target.error;
  };
};

// halvanectl's words, made once: for callers that word nothing themselves.
inline const ReportWords& HalvanectlWords() {
  static const ReportWords words;
  return words;
}
