// Each operation runs exactly the exchange of the protocol function that its dialog button calls, under the
// caller's total bound.
#include "operations.h"

#include <iterator>
#include <utility>
#include <vector>

#include "command_catalogue.h"
#include "message_channel.h"
#include "short_exchanges.h"

using protocol::DecodeDoorParams;
using protocol::DeviceTarget;
using protocol::DoorParamsBytes;
using protocol::EncodeAddressText;
using protocol::EncodeDoorParams;
using protocol::ExchangeBound;
using protocol::ExchangeOutcome;
using protocol::ExchangeResult;
using protocol::kResultOk;
using protocol::MessageKind;
using protocol::RunCommand;
using protocol::RunMessage;
using protocol::RunUpload;
using protocol::ShortTarget;
using protocol::TerminalCommand;

namespace {

constexpr std::string_view kNoTerminal = "连接终端失败!";  // command port
constexpr std::string_view kNoDevice = "连接设备失败!";    // message port

// What each operation needs beyond its target.
enum class InputKind { None, AddressText, File, DoorParams, CardNumber };

using protocol::TerminalCommand;

// One row per operation, in the enum's order: halvanectl's name, the dialog's words, the dialog's label,
// what it sends beyond the target, whether it changes what the terminal holds or does, the command it is
// when it is one short command-port exchange (the others, uploads and message-port ones, have none), and
// what a resume does with it when it was in flight as the earlier run ended.
struct OperationRow {
  OperationTexts texts;
  std::string_view label;
  InputKind input;
  bool changesTerminals;
  std::optional<TerminalCommand> shortCommand;
  WhenInDoubt inDoubt;
};

constexpr WhenInDoubt kRepeat = WhenInDoubt::Repeat;
constexpr WhenInDoubt kHold = WhenInDoubt::Hold;
constexpr WhenInDoubt kRepeatAndSay = WhenInDoubt::RepeatAndSay;

constexpr OperationRow kOperations[] = {
    {{"verify", "系统验证成功!", "连接验证失败!", "连接验证失败!"}, "设备验证", InputKind::None, false, TerminalCommand::Verify, kRepeat},
    {{"set-address", "设置成功!", kNoTerminal, "设置失败!"}, "设置房号",
     InputKind::AddressText, true, TerminalCommand::SetAddress, kRepeat},
    {{"sync-time", "同步成功!", kNoTerminal, "同步失败!"}, "时间同步", InputKind::None, true, TerminalCommand::SyncTime, kRepeat},
    {{"enable-ftp", "设置成功!", kNoTerminal, "设置失败!"}, "启用FTP", InputKind::None, true, TerminalCommand::EnableFtp, kRepeat},
    {{"reset", "复位成功!", kNoTerminal, "复位失败!"}, "设备复位", InputKind::None, true, TerminalCommand::Reset, kHold},
    {{"reboot", "重启成功!", kNoTerminal, "重启失败!"}, "设备重启", InputKind::None, true, TerminalCommand::Reboot, kHold},
    {{"upgrade-software", "软件升级已启动，请等待终端完成升级!", kNoTerminal, "软件升级失败!"}, "升级软件",
     InputKind::File, true, std::nullopt, kRepeatAndSay},
    {{"upgrade-network", "网络配置表升级成功!", kNoTerminal, "网络配置表升级失败!"}, "升级网络", InputKind::File,
     true, std::nullopt, kRepeatAndSay},
    {{"door get", "", kNoTerminal, "获取失败!"}, "获取配置", InputKind::None, false, TerminalCommand::GetDoorParams, kRepeat},
    {{"door set", "设置成功!", kNoTerminal, "设置失败!"}, "修改配置",
     InputKind::DoorParams, true, TerminalCommand::SetDoorParams, kRepeat},
    {{"unlock", "开锁成功!", kNoDevice, "开锁失败!"}, "一键开锁", InputKind::None, true, std::nullopt, kHold},
    {{"add-card", "添加卡成功!", kNoDevice, "添加卡失败!"}, "添加卡", InputKind::CardNumber, true, std::nullopt, kRepeat},
    {{"delete-card", "删除卡成功!", kNoDevice, "删除卡失败!"}, "删除卡", InputKind::CardNumber, true, std::nullopt, kRepeat},
    {{"scan", "系统验证成功!", "连接验证失败!", "连接验证失败!"}, "扫描", InputKind::None, false, TerminalCommand::Verify, kRepeat},
};

// The protocol's progress callback hands each piece to the caller's function.
void ForwardProgress(void* context, std::int64_t sent, std::int64_t total) {
  (*static_cast<const TransferProgress*>(context))(sent, total);
}

Attempt AttemptOf(const ExchangeResult& result) {
  Attempt attempt;
  attempt.code = result.code;
  attempt.localFailure = result.localFailure;
  return attempt;
}

// A short command as a run of one, exactly as its one-terminal function runs it.
Attempt SendCommand(TerminalCommand command, const DeviceTarget& device, std::vector<std::uint8_t> payload,
                    const ExchangeBound& bound) {
  const ExchangeOutcome outcome = RunCommand(command, ShortTarget{device, std::move(payload)}, bound);
  Attempt attempt = AttemptOf({outcome.code, outcome.localFailure});
  if (command == TerminalCommand::GetDoorParams && outcome.code == kResultOk) {
    attempt.door = DecodeDoorParams(outcome.reply.data());
  }
  return attempt;
}

Attempt SendSoftware(const DeviceTarget& device, const OperationInput& input, const TransferProgress& progress,
                     const ExchangeBound& bound) {
  return AttemptOf(RunUpload(TerminalCommand::UpgradeSoftware, device, input.file, input.fileSize,
                             progress ? &ForwardProgress : nullptr, const_cast<TransferProgress*>(&progress), bound));
}

Attempt SendNetworkTable(const DeviceTarget& device, const OperationInput& input, const TransferProgress& progress,
                         const ExchangeBound& bound) {
  // One send of the whole table: progress jumps from nothing to all of it.
  const Attempt attempt = AttemptOf(
      RunUpload(TerminalCommand::UpgradeNetwork, device, input.file, input.fileSize, nullptr, nullptr, bound));
  if (progress && attempt.code == kResultOk) progress(input.fileSize, input.fileSize);
  return attempt;
}

std::vector<std::uint8_t> DoorRecordOf(const OperationInput& input) {
  const DoorParamsBytes record = EncodeDoorParams(input.door);
  return {record.begin(), record.end()};
}

}  // namespace

Outcome OutcomeOf(std::int32_t code) {
  if (code == 0) return Outcome::Ok;
  return code == -1 ? Outcome::NoConnection : Outcome::Failed;
}

// kOperations is indexed by the enum's position: one row per operation, in the enum's order.
static_assert(std::size(kOperations) == static_cast<std::size_t>(Operation::Scan) + 1,
              "one kOperations row per Operation");

namespace {
const OperationRow& RowOf(Operation operation) { return kOperations[static_cast<int>(operation)]; }
}  // namespace

const OperationTexts& TextsOf(Operation operation) { return RowOf(operation).texts; }

std::string_view LabelOf(Operation operation) { return RowOf(operation).label; }

std::string_view MessageFor(Operation operation, std::int32_t code) {
  const OperationTexts& texts = TextsOf(operation);
  switch (OutcomeOf(code)) {
    case Outcome::Ok: return texts.success;
    case Outcome::NoConnection: return texts.noConnection;
    case Outcome::Failed: break;
  }
  return texts.failure;
}

bool SendsFile(Operation operation) { return RowOf(operation).input == InputKind::File; }

bool ChangesTerminals(Operation operation) { return RowOf(operation).changesTerminals; }

std::optional<TerminalCommand> ShortCommandOf(Operation operation) { return RowOf(operation).shortCommand; }

WhenInDoubt WhenInDoubtOf(Operation operation) { return RowOf(operation).inDoubt; }

std::optional<Operation> OperationNamed(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kOperations); ++i) {
    if (kOperations[i].texts.name == name) return static_cast<Operation>(i);
  }
  return std::nullopt;
}

Attempt PerformExchange(Operation operation, const DeviceTarget& device, const OperationInput& input,
                        const TransferProgress& progress, const ExchangeBound& bound) {
  using C = TerminalCommand;
  switch (operation) {
    case Operation::Verify:
    case Operation::Scan: return SendCommand(C::Verify, device, {}, bound);
    case Operation::SetAddress:
      return SendCommand(C::SetAddress, device, EncodeAddressText(input.addressText.c_str()), bound);
    case Operation::SyncTime: return SendCommand(C::SyncTime, device, {}, bound);
    case Operation::EnableFtp: return SendCommand(C::EnableFtp, device, {}, bound);
    case Operation::Reset: return SendCommand(C::Reset, device, {}, bound);
    case Operation::Reboot: return SendCommand(C::Reboot, device, {}, bound);
    case Operation::UpgradeSoftware: return SendSoftware(device, input, progress, bound);
    case Operation::UpgradeNetwork: return SendNetworkTable(device, input, progress, bound);
    case Operation::DoorGet: return SendCommand(C::GetDoorParams, device, {}, bound);
    case Operation::DoorSet: return SendCommand(C::SetDoorParams, device, DoorRecordOf(input), bound);
    case Operation::Unlock: return AttemptOf(RunMessage(MessageKind::Unlock, device.ip, nullptr, bound));
    case Operation::AddCard:
      return AttemptOf(RunMessage(MessageKind::AddCard, device.ip, input.cardNumber.c_str(), bound));
    case Operation::DeleteCard:
      return AttemptOf(RunMessage(MessageKind::DeleteCard, device.ip, input.cardNumber.c_str(), bound));
  }
  return Attempt{};
}
