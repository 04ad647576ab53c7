// The fleet window's list as data: the words of each row, the counts and the status line, the report.
#include "list_rows.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include <fmt/format.h>

#include "byte_text.h"
#include "device_types.h"
#include "ipv4_text.h"
#include "result_codes.h"
#include "target_validation.h"
#include "utc_text.h"
#include "window_words.h"

const std::array<std::string_view, kColumnCount> kColumnTitles = {
    "序号", "设备IP", "设备类型", "房号", "来源", "状态", "结果", "进度", "用时", "回连", "完成时间",
};

std::array<std::string*, 5> PartsOf(AddressParts& parts) {
  return {&parts.area, &parts.building, &parts.unit, &parts.room, &parts.deviceNumber};
}

Target TargetWithFields(const ListedTarget& listed, const AddressParts& fields) {
  Target target = listed.target;
  AddressParts window = fields;
  const auto own = PartsOf(target.address);
  const auto given = PartsOf(window);
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (!listed.ownAddress[i]) *own[i] = *given[i];
  }
  return target;
}

Target TargetForJob(const ListedTarget& listed, const AddressParts& fields, Operation operation) {
  Target target = TargetWithFields(listed, fields);
  if (target.error.empty()) ValidateTarget(target, operation == Operation::SetAddress);
  return target;
}

std::string AddressWordsFor(const ListedTarget& listed, const AddressParts& fields) {
  const Target target = TargetWithFields(listed, fields);
  if (!target.error.empty()) return std::string();
  const TargetFault fault = AddressFault(target);
  return fault.problem == TargetProblem::None ? AddressTextOf(target) : WindowFaultWords(fault);
}

std::size_t AppendUnlisted(std::vector<FleetRow>& rows, std::vector<ListedTarget> targets) {
  std::unordered_set<std::uint32_t> listedBefore;
  for (const FleetRow& row : rows) {
    if (const auto address = protocol::ParseIPv4Text(row.listed.target.ip)) listedBefore.insert(*address);
  }
  std::unordered_set<std::uint32_t> added;  // by the good targets of this call
  std::size_t alreadyListed = 0;
  for (ListedTarget& target : targets) {
    const auto address = protocol::ParseIPv4Text(target.target.ip);
    if (address && listedBefore.count(*address) > 0) {
      ++alreadyListed;
      continue;
    }
    // A bad target never gets an exchange, so one the loader refused as a duplicate of an earlier row of its
    // own list is shown with that reason, as halvanectl reports it; a second good one would get an exchange.
    if (address && target.target.error.empty() && !added.insert(*address).second) {
      ++alreadyListed;
      continue;
    }
    FleetRow row;
    row.listed = std::move(target);
    rows.push_back(std::move(row));
  }
  return alreadyListed;
}

std::uint64_t AddressOrderKey(std::string_view ip) {
  const std::optional<std::uint32_t> address = protocol::ParseIPv4Text(ip);
  return address ? std::uint64_t{*address} + 1 : 0;
}

PlacedRows PlaceUnlisted(std::vector<FleetRow>& rows, std::size_t first, std::vector<ListedTarget> targets) {
  PlacedRows placed;
  const std::size_t before = rows.size();
  first = std::min(first, before);
  placed.alreadyListed = AppendUnlisted(rows, std::move(targets));
  // A stable sort of the span by key keeps the rows held before ahead of a new one of the same key.
  std::vector<std::uint64_t> keys(rows.size() - first);
  for (std::size_t i = first; i < rows.size(); ++i) keys[i - first] = AddressOrderKey(rows[i].listed.target.ip);
  std::vector<std::size_t> order(rows.size() - first);
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = first + k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a - first] < keys[b - first]; });
  placed.placeOf.resize(before);
  for (std::size_t i = 0; i < first; ++i) placed.placeOf[i] = i;
  placed.firstChanged = before;  // the new rows, wherever they go, and every row that moved
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (order[k] != first + k) placed.firstChanged = std::min(placed.firstChanged, first + k);
    if (order[k] < before) placed.placeOf[order[k]] = first + k;
  }
  std::vector<FleetRow> span;
  span.reserve(order.size());
  for (const std::size_t index : order) span.push_back(std::move(rows[index]));
  std::move(span.begin(), span.end(), rows.begin() + static_cast<std::ptrdiff_t>(first));
  return placed;
}

ColumnWords WidestWordsOf(Operation operation) {
  const OperationTexts& words = TextsOf(operation);
  auto result = [](TargetStatus status, std::string_view message, std::optional<std::int32_t> code,
                   FailureCause cause = FailureCause::Terminal) {
    TargetResult outcome;
    outcome.status = status;
    outcome.message = std::string(message);
    outcome.code = code;
    outcome.cause = cause;
    outcome.deadlineSeconds = 9999.9;
    outcome.dialogWords = outcome.message;
    return WindowResultWords(outcome);
  };
  auto skipped = [](SkipReason reason) {
    TargetResult outcome;
    outcome.status = TargetStatus::Skipped;
    outcome.skip = reason;
    outcome.haltedAfter = 9999;
    return WindowResultWords(outcome);
  };
  ColumnWords texts;
  texts[kColStatus] = {"待执行", "执行中", "成功", "失败", "跳过"};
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
  texts[kColProgress] = {std::string(kDoneEarlierWords)};
  texts[kColTime] = {WindowSeconds(999.9)};
  texts[kColBack] = {WindowReturnWords(BackStatus::Back, 999.9), WindowReturnWords(BackStatus::Missing, 0)};
  texts[kColFinished] = {FormatWithOffset({}, std::chrono::minutes(-(12 * 60 + 45)), OffsetStyle::Display)};
  return texts;
}

std::string StateWord(const FleetRow& row) {
  if (row.Bad()) return "无效";
  if (row.running) return "执行中";
  if (!row.result) return "待执行";
  return std::string(WindowStatusWords(row.result->status));
}

namespace {

// The step the row's plan got to, in the plan's order: the last step that ran, or the first one the job cut
// short (stopped, canary, halt-after, journal); nothing before the first, nor for a refused terminal. A cut
// marks every step from there to the plan's end alike, so its last one would tell of steps that never began.
const StepResult* StepReached(const RowCommission& commission) {
  const StepResult* reached = nullptr;
  for (const StepResult& step : commission.result.steps) {
    // The wait is no exchange, and a refused terminal ran no step at all.
    if (step.step == Step::WaitBack || step.result.status == TargetStatus::Refused) continue;
    if (step.result.status == TargetStatus::Skipped) {
      if (step.result.skip == SkipReason::NotRun || step.result.skip == SkipReason::EarlierStepFailed) continue;
      return &step;
    }
    reached = &step;
  }
  return reached;
}

// The steps of the plan that exchange with the terminal, the wait for its return left out.
std::size_t ExchangeSteps(const Plan& plan) {
  return plan.Has(Step::WaitBack) ? plan.steps.size() - 1 : plan.steps.size();
}

}  // namespace

TargetResult CommissionSummary(const RowCommission& commission) {
  const CommissionResult& whole = commission.result;
  TargetResult summary;
  summary.target = whole.target;
  summary.status = whole.status;
  summary.back = whole.back;
  summary.backAfterSeconds = whole.backAfterSeconds;
  if (const StepResult* reached = StepReached(commission)) {
    summary.code = reached->result.code;
    summary.message = reached->result.message;
    summary.skip = reached->result.skip;
    summary.haltedAfter = reached->result.haltedAfter;
    summary.cause = reached->result.cause;
    summary.deadlineSeconds = reached->result.deadlineSeconds;
    summary.dialogWords = reached->result.dialogWords;
    summary.earlier = reached->result.earlier;
    summary.finished = reached->result.finished;
    summary.seconds = 0;
    for (const StepResult& step : whole.steps) summary.seconds += step.result.seconds;
  } else {
    summary.skip = whole.steps.empty() ? SkipReason::NotRun : whole.steps.front().result.skip;
    summary.haltedAfter = whole.steps.empty() ? 0 : whole.steps.front().result.haltedAfter;
    summary.finished = whole.steps.empty() ? std::chrono::system_clock::now() : whole.steps.front().result.finished;
  }
  return summary;
}

void NoteStepStarted(FleetRow& row, Step step) {
  if (!row.commission) return;
  row.commission->current = step;
  row.running = true;
}

void NoteStepFinished(FleetRow& row, const StepResult& step) {
  if (!row.commission) return;
  RowCommission& commission = *row.commission;
  const std::optional<std::size_t> position = commission.plan.PositionOf(step.step);
  if (!position || *position >= commission.result.steps.size()) return;
  commission.result.steps[*position] = step;
  commission.current.reset();
  const bool failed = step.result.status != TargetStatus::Succeeded;
  const bool last = *position + 1 >= ExchangeSteps(commission.plan);
  if (failed) {
    commission.result.status = step.result.status;
    if (step.result.status == TargetStatus::Failed) commission.result.failedStep = step.step;
  } else if (last) {
    commission.result.status = TargetStatus::Succeeded;
  }
  row.running = !failed && !last;
  row.result = CommissionSummary(commission);
}

std::string StepProgressWords(const RowCommission& commission, bool running) {
  const std::size_t total = ExchangeSteps(commission.plan);
  std::optional<Step> shown = commission.current;
  if (!shown) {
    if (const StepResult* reached = StepReached(commission)) shown = reached->step;
  }
  if (!shown) return running ? fmt::format("0/{}", total) : std::string();
  const std::size_t position = commission.plan.PositionOf(*shown).value_or(0) + 1;
  return fmt::format("{}/{} {}", position, total, StepLabel(*shown));
}

std::string ProgressWords(const FleetRow& row) {
  if (row.commission) {
    if (!row.running && row.result && row.result->earlier) return std::string(kDoneEarlierWords);
    std::string words = StepProgressWords(*row.commission, row.running);
    // A push under way shows its bytes too.
    if (row.running && row.fileSize > 0 && row.commission->current && StepSendsFile(*row.commission->current)) {
      words += " " + FormatBytes(static_cast<double>(row.sent)) + " / " + FormatBytes(static_cast<double>(row.fileSize));
    }
    return words;
  }
  // Done by an earlier run: nothing was sent now, and all of it then. One held in doubt was not done.
  if (!row.running && row.result && row.result->earlier && row.result->status == TargetStatus::Succeeded) {
    return std::string(kDoneEarlierWords);
  }
  if (row.fileSize <= 0 || (!row.running && !row.result)) return std::string();
  return FormatBytes(static_cast<double>(row.sent)) + " / " + FormatBytes(static_cast<double>(row.fileSize));
}

RowWords RowWordsOf(const FleetRow& row, std::size_t index, const AddressParts& fields) {
  const Target& target = row.listed.target;
  RowWords texts;
  texts[kColNumber] = std::to_string(index + 1);
  texts[kColIp] = target.ip;
  texts[kColType] = WindowTypeWords(target.typeCode);
  texts[kColAddress] = AddressWordsFor(row.listed, fields);
  texts[kColSource] = WindowSourceWords(target);
  texts[kColStatus] = StateWord(row);
  if (row.Bad()) {
    texts[kColResult] = WindowFaultWords(target.fault, target.error);
  } else if (row.commission) {
    // The words of the step reached, under way or not: "时间同步：同步成功! (0)".
    if (const StepResult* reached = StepReached(*row.commission)) {
      texts[kColResult] = std::string(StepLabel(reached->step)) + "：" +
                          (reached->unchanged ? std::string(kDoorUnchangedWords) : WindowResultWords(reached->result));
    } else if (row.result && !row.running) {
      texts[kColResult] = WindowResultWords(*row.result);
    }
  } else if (row.result && !row.running) {
    texts[kColResult] = WindowResultWords(*row.result);
  }
  texts[kColProgress] = ProgressWords(row);
  if (row.result && !row.running && row.result->code) texts[kColTime] = WindowSeconds(row.result->seconds);
  if (row.result && !row.running) {
    texts[kColBack] = WindowReturnWords(row.result->back, row.result->backAfterSeconds);
    texts[kColFinished] = FormatLocal(row.result->finished, OffsetStyle::Display);
  }
  return texts;
}

bool ListCounts::operator==(const ListCounts& other) const {
  return done == other.done && failed == other.failed && skipped == other.skipped && refused == other.refused &&
         inDoubt == other.inDoubt && left == other.left;
}

ListCounts CountList(const std::vector<FleetRow>& rows) {
  ListCounts counts;
  for (const FleetRow& row : rows) {
    if (row.Bad()) {
      ++counts.refused;
    } else if (row.running || !row.result) {
      ++counts.left;
    } else {
      switch (row.result->status) {
        case TargetStatus::Succeeded: ++counts.done; break;
        case TargetStatus::Failed: ++counts.failed; break;
        case TargetStatus::Skipped: ++counts.skipped; break;
        case TargetStatus::Refused: ++counts.refused; break;
        case TargetStatus::InDoubt: ++counts.inDoubt; break;
      }
    }
  }
  return counts;
}

namespace {

// Rows in doubt are named only when there are some: they come only from a resumed job cut short.
std::string CountsPart(const ListCounts& c) {
  const std::string doubt = c.inDoubt > 0 ? fmt::format("，不明 {}", c.inDoubt) : std::string();
  return fmt::format("完成 {}，失败 {}，跳过 {}，无效 {}{}，剩余 {}", c.done, c.failed, c.skipped, c.refused, doubt,
                     c.left);
}

}  // namespace

std::string CountsWords(const RolloutFacts& facts) {
  std::string words = CountsPart(facts.counts);
  if (facts.running && facts.stopping) words += "（正在停止）";
  return words;
}

std::string RolloutStatusLine(const RolloutFacts& facts) {
  std::string line = CountsPart(facts.counts);
  if (facts.fileSize > 0) {
    line += "；已发送 " + FormatBytes(static_cast<double>(facts.bytesSent));
    if (facts.seconds > 0.05) line += "，" + FormatBytes(static_cast<double>(facts.bytesSent) / facts.seconds) + "/s";
  }
  if (!facts.running) line = "已结束：" + line;
  if (!facts.journalName.empty()) line += "；日志 " + facts.journalName;
  if (!facts.exportedName.empty()) line += "；报告已导出：" + facts.exportedName;
  if (facts.running && facts.stopping) line += "（正在停止，进行中的终端完成后结束）";
  return line;
}

std::string ScanStatusLine(const ScanFacts& facts) {
  const SweepResult* const ended = facts.running || !facts.ended ? nullptr : &*facts.ended;
  // The end says how many addresses were probed at all; while running, how many the first pass has settled.
  std::string line = fmt::format("{}已探测 {} / {} 个地址，找到 {} 台", facts.running ? "正在扫描：" : "已结束：",
                                 ended ? ended->probed : facts.probed, ended ? ended->addresses : facts.total,
                                 facts.found);
  if (facts.alreadyListed > 0) line += fmt::format("（其中 {} 台已在列表中，未重复添加）", facts.alreadyListed);
  if (ended == nullptr) {
    if (facts.running && facts.secondTotal > 0) {
      line += fmt::format("，再次探测 {} / {}", facts.secondProbed, facts.secondTotal);
    }
    if (facts.withoutRoute > 0) line += fmt::format("；其中 {} 个地址无路由，不探测", facts.withoutRoute);
    if (facts.running && facts.stopping) line += "（正在停止，进行中的探测完成后结束）";
    return line;
  }
  // An address that answered something but not as a terminal, or nothing, or could not be probed: the
  // installer reads what kind of building network this is, and whether the scan can be trusted.
  if (const std::string counts = WindowSweepCountsWords(*ended); !counts.empty()) line += "；" + counts;
  if (const std::string shortfall = WindowSweepShortfallWords(*ended); !shortfall.empty()) line += "；" + shortfall;
  if (ended->interrupted) {
    const std::uint64_t notProbed = ended->addresses - std::min(ended->addresses, ended->probed + ended->noRoute);
    line += notProbed > 0 ? fmt::format("（已停止，{} 个地址未探测）", notProbed)
                          : std::string("（已停止，无应答的地址未全部再次探测）");
  }
  return line;
}

int JobProgressPermille(std::size_t jobRows, std::size_t remaining, std::int64_t fileSize, std::int64_t bytesSent) {
  // Uploads show bytes, the others terminals: the bar moves as honestly as the job does.
  const double total = fileSize > 0 ? static_cast<double>(fileSize) * static_cast<double>(jobRows)
                                    : static_cast<double>(jobRows);
  const double part = fileSize > 0 ? static_cast<double>(bytesSent) : static_cast<double>(jobRows - remaining);
  return total > 0 ? static_cast<int>(1000.0 * part / total) : 0;
}

namespace {

// The target as a job's record gives it: a type named by its name ("单元门口机") as its code, as a job's
// checks leave a good target's; a bad row may never have reached them.
Target RecordedTarget(const Target& listed) {
  Target target = listed;
  if (const std::optional<std::string> code = DeviceTypeCodeOf(target.typeCode)) target.typeCode = *code;
  return target;
}

}  // namespace

std::vector<ReportRecord> ReportRecordsOf(const std::vector<FleetRow>& rows, const std::optional<RecordedJob>& job) {
  std::vector<ReportRecord> records;
  records.reserve(rows.size());
  const auto now = std::chrono::system_clock::now();
  for (const FleetRow& row : rows) {
    if (row.result) {
      records.push_back(ReportRecord{row.operation, *row.result});
      continue;
    }
    TargetResult result;
    result.target = RecordedTarget(row.listed.target);
    result.finished = now;
    std::optional<Operation> operation;
    if (row.Bad()) {
      result.status = TargetStatus::Refused;
      result.message = row.listed.target.error;
      if (job) {
        operation = job->operation;
        result.finished = job->began;
      }
    } else {
      result.status = TargetStatus::Skipped;
      result.skip = SkipReason::NotRun;
      result.message = SkipText(SkipReason::NotRun, 0);
    }
    records.push_back(ReportRecord{operation, std::move(result)});
  }
  return records;
}

std::vector<CommissionResult> CommissionRecordsOf(const std::vector<FleetRow>& rows, const Plan& plan,
                                                  std::chrono::system_clock::time_point began) {
  std::vector<CommissionResult> results;
  results.reserve(rows.size());
  for (const FleetRow& row : rows) {
    if (row.commission && row.commission->plan.steps == plan.steps) {
      results.push_back(row.commission->result);
      continue;
    }
    CommissionResult result = FreshCommissionResult(plan, RecordedTarget(row.listed.target));
    if (result.status == TargetStatus::Refused) {
      for (StepResult& step : result.steps) step.result.finished = began;
    }
    results.push_back(std::move(result));
  }
  return results;
}
