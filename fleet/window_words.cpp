// The fleet window's Chinese wording table: one entry per typed reason, no message read back.
#include "window_words.h"

#include <fmt/format.h>

#include <cstdint>
#include <iterator>
#include <utility>

#include "device_types.h"
#include "dialog_words.h"

namespace {

// Only the two door problems of WindowFaultWords ask for these names. The switch has no default
// label, so a compiler that checks enum switches can point out a field added without its word; a
// value outside the enum gives an empty name.
const char* DoorFieldWords(DoorField field) {
  switch (field) {
    case DoorField::UnlockLevel: return "开锁电平";
    case DoorField::UnlockDelay: return "开锁延时";
    case DoorField::SensorMode: return "门磁控制";
    case DoorField::SensorDelay: return "门磁延时";
  }
  return "";
}

// Joined anew from kDeviceTypes on each call, so the list in the unknown-type message follows the
// table. The slash goes before each name once something is written: three names A, B, C give
// "A/B/C".
std::string TypeNames() {
  std::string names;
  for (const DeviceType& type : kDeviceTypes) {
    if (!names.empty()) names += '/';
    names += type.name;
  }
  return names;
}

}  // namespace

// The labels are string literals, so a caller may keep the pointer.
const char* AddressPartLabel(AddressPart part) {
  switch (part) {
    case AddressPart::Area: return "区";
    case AddressPart::Building: return "栋";
    case AddressPart::Unit: return "单元";
    case AddressPart::Room: return "房号";
    case AddressPart::DeviceNumber: return "设备编号";
  }
  return "";
}

// The problem decides which members of the fault are read, and the same member changes its
// meaning: count is a number of digits, a number of columns or another target's line. `recorded`
// is used only when the problem is None or outside the enum.
std::string WindowFaultWords(const TargetFault& fault, const std::string& recorded) {
  switch (fault.problem) {
    case TargetProblem::None: return recorded;
    case TargetProblem::EmptyIp: return std::string(kEmptyIpMessage);
    case TargetProblem::BadIp: return fmt::format("{} ({})", kBadIpMessage, fault.text);
    case TargetProblem::UnknownType: return fmt::format("设备类型错误 ({}),应为{}!", fault.text, TypeNames());
    case TargetProblem::AddressNotNumber: return fmt::format("{}应为数字 ({})!", AddressPartLabel(fault.part), fault.text);
    case TargetProblem::AddressTooLong:
      // With text "12345", count 5 and limit 4 the bracket reads "(12345: 5 位,最多 4 位)".
      return fmt::format("{} ({}: {} 位,最多 {} 位)", kLongAddressMessage, fault.text, fault.count, fault.limit);
    case TargetProblem::ExtraFields: return fmt::format("该行有 {} 列,表头只有 {} 列!", fault.count, fault.limit);
    case TargetProblem::Duplicate: {
      // A line above 0 is enough to name the other target. Otherwise its source is in fault.text
      // and its line in fault.count, and a temporary Target lets WindowSourceWords name it as it
      // names any other: text "scan" gives "与扫描的IP重复!".
      if (fault.line > 0) return fmt::format("与第{}行的IP重复!", fault.line);
      Target first;
      first.source = fault.text;
      first.line = fault.count;
      return fmt::format("与{}的IP重复!", WindowSourceWords(first));
    }
    case TargetProblem::DoorValueMissing: return fmt::format("缺少{}!", DoorFieldWords(fault.doorField));
    case TargetProblem::DoorValueBad: return fmt::format("{}错误 ({})!", DoorFieldWords(fault.doorField), fault.text);
    // Here the text is already the whole message, so it is passed on unframed.
    case TargetProblem::NoRoute: return fault.text;
  }
  return recorded;
}

// haltedAfter is read only for HaltedAfter and failedStep only for EarlierStepFailed; for the
// other reasons their values do not matter.
std::string WindowSkipWords(SkipReason reason, std::size_t haltedAfter, Step failedStep) {
  switch (reason) {
    case SkipReason::None:
    case SkipReason::NotRun: return "未执行";
    case SkipReason::Interrupted: return "已停止，未执行";
    case SkipReason::CanaryFailed: return "先行台数中有失败，未执行";
    case SkipReason::HaltedAfter: return fmt::format("失败{}台后停止，未执行", haltedAfter);
    case SkipReason::JournalFailed: return "日志写入失败，未执行";
    case SkipReason::NotStarted: return "任务未能开始，未执行";
    case SkipReason::EarlierStepFailed: return fmt::format("“{}”失败，未执行", StepLabel(failedStep));
  }
  return "未执行";
}

// Skipped, refused and in-doubt results return from the switch with no code attached. Success and
// failure share the text built below it.
std::string WindowResultWords(const TargetResult& result) {
  switch (result.status) {
    case TargetStatus::Skipped: return WindowSkipWords(result.skip, result.haltedAfter, result.failedStep);
    case TargetStatus::Refused: return WindowFaultWords(result.target.fault, result.message);
    case TargetStatus::InDoubt: return "上次运行在交换途中中断，不知终端是否已执行；未重发，重试该行才会再发";
    case TargetStatus::Succeeded:
    case TargetStatus::Failed: break;
  }
  std::string text = result.message;
  // The cause picks the base text before anything is appended, because these assignments replace
  // the whole string.
  if (result.cause == FailureCause::LocalError) text = "本机无法建立网络连接!";
  if (result.cause == FailureCause::DeadlineReached) text = result.dialogWords;
  if (result.code) text += fmt::format(" ({})", *result.code);
  // The limit comes last, after the code: dialog words "X", code 5 and a deadline of 30 seconds
  // give "X (5)，已达单台时限 30.0 秒".
  if (result.cause == FailureCause::DeadlineReached) text += fmt::format("，已达单台时限 {:.1f} 秒", result.deadlineSeconds);
  return text;
}

std::string_view WindowStatusWords(TargetStatus status) {
  switch (status) {
    case TargetStatus::Succeeded: return "成功";
    case TargetStatus::Failed: return "失败";
    case TargetStatus::Skipped: return "跳过";
    case TargetStatus::Refused: return "无效";
    case TargetStatus::InDoubt: return "不明";
  }
  return std::string_view();
}

// NotChecked leaves the switch for the empty view, which callers can join or show without a
// special case.
std::string_view WindowBackWords(BackStatus back) {
  switch (back) {
    case BackStatus::NotChecked: break;
    case BackStatus::Back: return "已回连";
    case BackStatus::Missing: return "未回连";
  }
  return std::string_view();
}

std::string WindowSeconds(double seconds) { return fmt::format("{:.1f} 秒", seconds); }

// The seconds are used only for Back; for the other states the argument is ignored.
std::string WindowReturnWords(BackStatus back, double backAfterSeconds) {
  const std::string words(WindowBackWords(back));
  return back == BackStatus::Back ? words + " " + WindowSeconds(backAfterSeconds) : words;
}

std::string WindowStepOutcomeWords(const CommissionResult& whole, const StepResult& step) {
  const TargetResult& result = step.result;
  // This test comes first because the reason for a refusal is read from the whole commission's
  // target, not from the step's own result.
  if (result.status == TargetStatus::Refused) return WindowFaultWords(whole.target.fault, whole.target.error);
  // The wait ends with the terminal's return; its result holds halvanectl's words for it.
  if (step.step == Step::WaitBack && result.status != TargetStatus::Skipped) {
    return WindowReturnWords(whole.back, whole.backAfterSeconds);
  }
  // The unchanged wording needs success as well; a step marked unchanged with any other status
  // still gets its result words.
  std::string words = step.unchanged && result.status == TargetStatus::Succeeded ? std::string(kDoorUnchangedWords)
                                                                                 : WindowResultWords(result);
  // Added after either wording, as in "同步成功! (0)，已完成（之前）". A wait that was not skipped has
  // returned above and never gets this ending.
  if (result.earlier && result.status == TargetStatus::Succeeded) words += "，" + std::string(kDoneEarlierWords);
  return words;
}

std::string WindowSourceWords(const Target& target) {
  if (target.source == "added") return "添加";
  if (target.source == "scan") return "扫描";
  if (target.line == 0) return target.source;
  const std::string file = TargetsFileOf(target);
  return file.empty() ? fmt::format("第{}行", target.line) : fmt::format("{} 第{}行", file, target.line);
}

// The text is first turned into a code, so a code and a name of the same type give the same words.
std::string WindowTypeWords(std::string_view typeText) {
  if (const std::optional<std::string> code = DeviceTypeCodeOf(typeText)) return DeviceTypeName(*code);
  if (typeText.empty()) return "未知类型";
  return fmt::format("未知类型 ({})", typeText);
}

std::string WindowListFaultWords(const ListFault& fault, std::string_view fileLabel) {
  switch (fault.problem) {
    case ListProblem::None: return std::string();
    case ListProblem::UnclosedQuote: return fmt::format("{}: 第{}行的引号没有结束!", fileLabel, fault.line);
    case ListProblem::Empty: return fmt::format("{}: 文件为空,没有表头和终端!", fileLabel);
    case ListProblem::OnlyBlankLines: return fmt::format("{}: 只有空行,没有表头和终端!", fileLabel);
    case ListProblem::ColumnNamedTwice: return fmt::format("{} 第{}行: 列“{}”重复!", fileLabel, fault.line, fault.text);
    case ListProblem::NoIpColumn:
      return fmt::format("{} 第{}行: 表头中没有IP列 (列名: 设备IP, 设备类型, 区, 栋, 单元, 房号, 设备编号)!", fileLabel,
                         fault.line);
    case ListProblem::OnlyHeader: return fmt::format("{}: 只有表头,没有终端!", fileLabel);
  }
  return std::string();
}

// The operation matters only for a missing file, where it picks the message that the path is
// appended to.
std::string WindowInputWords(Operation operation, const InputFault& fault) {
  switch (fault.problem) {
    case InputProblem::None: return std::string();
    case InputProblem::CardEmpty: return std::string(kEmptyCardMessage);
    case InputProblem::CardTooLong: return std::string(kLongCardMessage);
    case InputProblem::FileMissing:
      return std::string(operation == Operation::UpgradeSoftware ? kMissingSoftwareMessage
                                                                 : kMissingNetworkTableMessage) +
             fault.text;
    // The dialog has one word for any other value it cannot take.
    case InputProblem::DoorDelays:
    case InputProblem::UnlockLevel:
    case InputProblem::SensorMode:
    case InputProblem::CardNotText: break;
  }
  return std::string(kBadDoorParamsMessage);
}

std::string WindowSweepCountsWords(const SweepResult& sweep) {
  const std::pair<const char*, std::uint64_t> counts[] = {
      {"拒绝连接", sweep.refused},
      {"无应答", sweep.silent},
      {"无ARP应答", sweep.unreachable},
      {"已连接未应答", sweep.unanswered},
  };
  std::string words;
  // The table's order is the order shown. The separator depends on what is already written, not on
  // the position, so skipped zeros leave no stray comma: refused 250, silent 0 and unreachable 2
  // give "拒绝连接 250，无ARP应答 2".
  for (const auto& [name, count] : counts) {
    if (count == 0) continue;
    words += fmt::format("{}{} {}", words.empty() ? "" : "，", name, count);
  }
  return words;
}

std::string WindowSweepShortfallWords(const SweepResult& sweep) {
  // The same reasons as SweepShortfall, from the same figures: what halvanectl counts as an incomplete scan.
  if (sweep.NotProbedTruly() == 0) return std::string();
  std::string why;
  auto add = [&why](const std::string& part) { why += (why.empty() ? "" : "，") + part; };
  if (sweep.noRoute > 0) add(fmt::format("无路由 {}", sweep.noRoute));
  if (sweep.systemRefused > 0) add(fmt::format("本机拒绝 {}（本机没有可用的套接字、缓冲区或端口）", sweep.systemRefused));
  // Silence counts as a shortfall only when the neighbour table overflowed, since the dropped
  // packets may have been meant for a terminal.
  if (sweep.neighbourOverflows > 0 && sweep.silent > 0) {
    add(fmt::format("无应答 {}（邻居表已满，系统丢弃了 {} 个数据包，其中可能有终端）", sweep.silent,
                    sweep.neighbourOverflows));
  }
  // The total comes from NotProbedTruly and the reasons from the fields above. A new reason
  // counted there needs its own part here, or the total is left unexplained.
  return fmt::format("{} 个地址未能如实探测：{}", sweep.NotProbedTruly(), why);
}

std::string WindowPlanWords(const Plan& plan) {
  std::string words = std::string(kCommissionLabel) + "（";
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    if (i > 0) words += "、";
    words += StepLabel(plan.steps[i]);
  }
  return words + "）";
}

// The wording presents doneEarlier and held as further terminals (另有), so `count` must not include
// them. With 3, 2 and 1 the question names 3 to be run, then 2 done and 1 held, each in its own
// brackets.
std::string WindowJobQuestion(std::string_view what, std::size_t count, std::size_t doneEarlier, std::size_t held) {
  std::string question = fmt::format("将对 {} 台终端执行 {}", count, what);
  if (doneEarlier > 0) question += fmt::format("（另有 {} 台已在之前完成，不再发送）", doneEarlier);
  if (held > 0) question += fmt::format("（另有 {} 台上次中断时结果不明，不重发）", held);
  return question + "，是否继续？";
}
