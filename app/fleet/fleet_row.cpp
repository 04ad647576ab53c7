// The texts of the fleet window's list: one word for the state, the dialog's words for the result.
#include "fleet/fleet_row.h"

#include <chrono>
#include <cstdio>

#include "result_codes.h"
#include "rollout.h"
#include "utc_text.h"
#include "window_words.h"

namespace app {

// The order must follow the Column enum. A title left out at the end would compile and leave a
// null pointer, which Attach would pass on and FitColumns would turn into a string.
const std::array<const wchar_t*, kColumnCount> kColumnTitles = {
    L"序号", L"设备IP", L"设备类型", L"房号", L"来源", L"状态", L"结果", L"进度", L"用时", L"回连", L"完成时间",
};

namespace {

// Rounded to one decimal: 12.34 becomes "12.3 秒".
std::wstring Seconds(double seconds) {
  wchar_t text[32];
  std::swprintf(text, 32, L"%.1f 秒", seconds);
  return text;
}

}  // namespace

std::wstring ResultText(const TargetResult& result) { return Wide(WindowResultWords(result)); }

// Builds sample outcomes and sends them through ResultText, the same path real rows take, so the
// measured texts follow any change in wording. A new kind of outcome needs a sample here, or its
// column may have to widen during the job.
ColumnTexts TextsAJobShows(Operation operation) {
  const OperationTexts& words = TextsOf(operation);
  auto result = [](TargetStatus status, std::string_view message, std::optional<std::int32_t> code,
                   FailureCause cause = FailureCause::Terminal) {
    TargetResult outcome;
    outcome.status = status;
    outcome.message = std::string(message);
    outcome.code = code;
    outcome.cause = cause;
    // Chosen for its width, not its meaning, like the 9999 and 999.9 below: a figure with fewer
    // digits fits in the same space.
    outcome.deadlineSeconds = 9999.9;
    outcome.dialogWords = outcome.message;
    return ResultText(outcome);
  };
  auto skipped = [](SkipReason reason) {
    TargetResult outcome;
    outcome.status = TargetStatus::Skipped;
    outcome.skip = reason;
    outcome.haltedAfter = 9999;
    return ResultText(outcome);
  };
  ColumnTexts texts;
  texts[kColStatus] = {L"待执行", L"执行中", L"成功", L"失败", L"跳过"};
  texts[kColResult] = {
      result(TargetStatus::Succeeded, words.success, protocol::kResultOk),
      result(TargetStatus::Failed, words.noConnection, protocol::kResultNoConnection),
      result(TargetStatus::Failed, words.failure, protocol::kResultHeaderNotSent),
      result(TargetStatus::Failed, words.failure, protocol::kResultHeaderNotSent, FailureCause::DeadlineReached),
      result(TargetStatus::Failed, "", protocol::kResultHeaderNotSent, FailureCause::LocalError),
      skipped(SkipReason::Interrupted),
      skipped(SkipReason::CanaryFailed),
      skipped(SkipReason::HaltedAfter),
      skipped(SkipReason::JournalFailed),
  };
  texts[kColProgress] = {Wide(std::string(kDoneEarlierWords))};
  texts[kColTime] = {Seconds(999.9)};
  texts[kColBack] = {L"已回连 " + Seconds(999.9), L"未回连"};
  // The time itself does not matter; the offset of -765 minutes, that is -12:45, needs a sign, two
  // hour digits and minutes.
  texts[kColFinished] = {Wide(FormatWithOffset({}, std::chrono::minutes(-(12 * 60 + 45)), OffsetStyle::Display))};
  return texts;
}

// The order decides: a fault hides everything else, and a running row shows 执行中 even while it
// still holds the result of an earlier job.
std::wstring StatusText(const FleetRow& row) {
  if (row.Bad()) return L"无效";
  if (row.running) return L"执行中";
  if (!row.result) return L"待执行";
  switch (row.result->status) {
    case TargetStatus::Succeeded: return L"成功";
    case TargetStatus::Failed: return L"失败";
    case TargetStatus::Skipped: return L"跳过";
    case TargetStatus::Refused: return L"无效";
  }
  return std::wstring();
}

std::wstring ProgressText(const FleetRow& row) {
  // Done by an earlier run: nothing was sent now, and all of it then.
  if (!row.running && row.result && row.result->earlier) return Wide(std::string(kDoneEarlierWords));
  // A row still waiting for its turn stays blank instead of showing zero bytes of the file's size.
  if (row.fileSize <= 0 || (!row.running && !row.result)) return std::wstring();
  return BytesText(static_cast<double>(row.sent)) + L" / " + BytesText(static_cast<double>(row.fileSize));
}

// `index` counts from 0 and is shown from 1. While a row runs, its result, time, return and finish
// cells stay empty, so an older outcome is not taken for the current one.
RowTexts TextsOf(const FleetRow& row, std::size_t index, const AddressParts& fields) {
  const Target& target = row.listed.target;
  RowTexts texts;
  texts[kColNumber] = std::to_wstring(index + 1);
  texts[kColIp] = Wide(target.ip);
  texts[kColType] = TypeNameOf(target);
  texts[kColAddress] = AddressTextFor(row.listed, fields);
  texts[kColSource] = Wide(WindowSourceWords(target));
  texts[kColStatus] = StatusText(row);
  // A fault takes the result cell even if the row also holds a result.
  if (row.Bad()) {
    texts[kColResult] = Wide(WindowFaultWords(target.fault, target.error));
  } else if (row.result && !row.running) {
    texts[kColResult] = ResultText(*row.result);
  }
  texts[kColProgress] = ProgressText(row);
  // The duration is shown only for an outcome that carries a result code.
  if (row.result && !row.running && row.result->code) texts[kColTime] = Seconds(row.result->seconds);
  if (row.result && !row.running) {
    // Any other return status leaves the cell empty.
    if (row.result->back == BackStatus::Back) texts[kColBack] = L"已回连 " + Seconds(row.result->backAfterSeconds);
    if (row.result->back == BackStatus::Missing) texts[kColBack] = L"未回连";
    texts[kColFinished] = Wide(FormatLocal(row.result->finished, OffsetStyle::Display));
  }
  return texts;
}

// Gives exactly one record per row, in list order. Rows without a result get a made-up one:
// refused with the target's error if it is bad, otherwise skipped as not run.
std::vector<ReportRecord> ReportRecordsOf(const std::vector<FleetRow>& rows) {
  std::vector<ReportRecord> records;
  records.reserve(rows.size());
  // Read once, so all rows without a result carry the same time in the report.
  const auto now = std::chrono::system_clock::now();
  for (const FleetRow& row : rows) {
    if (row.result) {
      records.push_back(ReportRecord{row.operation, *row.result});
      continue;
    }
    TargetResult result;
    result.target = row.listed.target;
    result.finished = now;
    if (row.Bad()) {
      result.status = TargetStatus::Refused;
      result.message = row.listed.target.error;
    } else {
      result.status = TargetStatus::Skipped;
      result.skip = SkipReason::NotRun;
      result.message = SkipText(SkipReason::NotRun, 0);
    }
    // No operation is recorded, since none produced this result.
    records.push_back(ReportRecord{std::nullopt, std::move(result)});
  }
  return records;
}

}  // namespace app
