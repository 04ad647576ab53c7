// The texts of the fleet window's list: one word for the state, the dialog's words for the result.
#include "fleet/fleet_row.h"

#include <cstdio>

#include "result_codes.h"
#include "rollout.h"

namespace app {

const std::array<const wchar_t*, kColumnCount> kColumnTitles = {
    L"序号", L"设备IP", L"设备类型", L"房号", L"来源", L"状态", L"结果", L"进度", L"用时", L"回连",
};

namespace {

std::wstring Seconds(double seconds) {
  wchar_t text[32];
  std::swprintf(text, 32, L"%.1f 秒", seconds);
  return text;
}

// "名单.csv line 7" as the window says it: "名单.csv 第7行".
std::wstring SourceText(const std::string& source) {
  if (source == "added") return L"添加";
  if (source == "scan") return L"扫描";
  const std::string marker = " line ";
  const std::size_t at = source.rfind(marker);
  if (at == std::string::npos) return Wide(source);
  return Wide(source.substr(0, at)) + L" 第" + Wide(source.substr(at + marker.size())) + L"行";
}

// Why a row was not run, in the window's words.
std::wstring SkippedText(const std::string& message) {
  if (message == kInterruptedMessage) return L"已停止，未执行";
  if (message == "skipped: the canary group failed") return L"先行台数中有失败，未执行";
  const std::string halted = "skipped: halted after ";
  if (message.rfind(halted, 0) == 0) {
    const std::string count = message.substr(halted.size(), message.find(' ', halted.size()) - halted.size());
    return L"失败" + Wide(count) + L"台后停止，未执行";
  }
  return Wide(message);
}

}  // namespace

std::wstring ResultText(const TargetResult& result) {
  switch (result.status) {
    case TargetStatus::Skipped: return SkippedText(result.message);
    case TargetStatus::Refused: return Wide(result.message);
    default: break;
  }
  std::wstring text = Wide(result.message);
  if (result.code) text += L" (" + std::to_wstring(*result.code) + L")";
  return text;
}

ColumnTexts TextsAJobShows(Operation operation) {
  const OperationTexts& words = TextsOf(operation);
  auto result = [](TargetStatus status, std::string_view message, std::optional<std::int32_t> code) {
    TargetResult outcome;
    outcome.status = status;
    outcome.message = std::string(message);
    outcome.code = code;
    return ResultText(outcome);
  };
  ColumnTexts texts;
  texts[kColStatus] = {L"待执行", L"执行中", L"成功", L"失败", L"跳过"};
  texts[kColResult] = {
      result(TargetStatus::Succeeded, words.success, protocol::kResultOk),
      result(TargetStatus::Failed, words.noConnection, protocol::kResultNoConnection),
      result(TargetStatus::Failed, words.failure, protocol::kResultHeaderNotSent),
      result(TargetStatus::Skipped, kInterruptedMessage, std::nullopt),
      result(TargetStatus::Skipped, "skipped: the canary group failed", std::nullopt),
      result(TargetStatus::Skipped, "skipped: halted after 9999 failures", std::nullopt),
  };
  texts[kColTime] = {Seconds(999.9)};
  texts[kColBack] = {L"已回连 " + Seconds(999.9), L"未回连"};
  return texts;
}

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
  if (row.fileSize <= 0 || (!row.running && !row.result)) return std::wstring();
  return BytesText(static_cast<double>(row.sent)) + L" / " + BytesText(static_cast<double>(row.fileSize));
}

RowTexts TextsOf(const FleetRow& row, std::size_t index, const AddressParts& fields) {
  const Target& target = row.listed.target;
  RowTexts texts;
  texts[kColNumber] = std::to_wstring(index + 1);
  texts[kColIp] = Wide(target.ip);
  texts[kColType] = TypeNameOf(target);
  texts[kColAddress] = AddressTextFor(row.listed, fields);
  texts[kColSource] = SourceText(target.source);
  texts[kColStatus] = StatusText(row);
  if (row.Bad()) {
    texts[kColResult] = Wide(target.error);
  } else if (row.result && !row.running) {
    texts[kColResult] = ResultText(*row.result);
  }
  texts[kColProgress] = ProgressText(row);
  if (row.result && !row.running && row.result->code) texts[kColTime] = Seconds(row.result->seconds);
  if (row.result && !row.running) {
    if (row.result->back == BackStatus::Back) texts[kColBack] = L"已回连 " + Seconds(row.result->backAfterSeconds);
    if (row.result->back == BackStatus::Missing) texts[kColBack] = L"未回连";
  }
  return texts;
}

}  // namespace app
