// The record in the window's words: each cell worded as the list words it (list_rows.h, window_words.h).
#include "window_record_words.h"

#include "list_rows.h"
#include "utc_text.h"
#include "window_words.h"

ReportWords WindowReportWords() {
  ReportWords words;
  ReportTitles& titles = words.titles;
  titles.time = kColumnTitles[kColFinished];
  titles.operation = "操作";
  titles.target = kColumnTitles[kColIp];
  titles.type = kColumnTitles[kColType];
  titles.source = kColumnTitles[kColSource];
  titles.status = kColumnTitles[kColStatus];
  titles.code = "返回码";
  titles.message = kColumnTitles[kColResult];
  titles.back = kColumnTitles[kColBack];
  // Not the list's 房号: a record opened as a building list would take the whole text for the room.
  titles.address = "已设房号";
  titles.failedStep = "失败步骤";
  words.source = [](const TargetResult& result) { return WindowSourceWords(result.target); };
  words.message = [](const TargetResult& result) { return WindowResultWords(result); };
  // Files that programs read: ISO 8601, with the offset that makes the local time exact.
  words.time = [](std::chrono::system_clock::time_point when) { return FormatLocal(when, OffsetStyle::Iso); };
  words.status = [](TargetStatus status) { return std::string(WindowStatusWords(status)); };
  words.back = [](BackStatus back) { return std::string(WindowBackWords(back)); };
  words.operation = [](Operation operation) { return std::string(LabelOf(operation)); };
  words.step = [](Step step) { return std::string(StepLabel(step)); };
  words.outcome = WindowStepOutcomeWords;
  words.refusedStep = [](const Target& target) { return WindowFaultWords(target.fault, target.error); };
  return words;
}
