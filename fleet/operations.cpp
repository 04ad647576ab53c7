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

constexpr OperationTexts kTexts[] = {
    {"verify", "系统验证成功!", "连接验证失败!", "连接验证失败!"},
    {"set-address", "设置成功!", kNoTerminal, "设置失败!"},
    {"sync-time", "同步成功!", kNoTerminal, "同步失败!"},
    {"enable-ftp", "设置成功!", kNoTerminal, "设置失败!"},
    {"reset", "复位成功!", kNoTerminal, "复位失败!"},
    {"reboot", "重启成功!", kNoTerminal, "重启失败!"},
    {"upgrade-software", "软件升级已启动，请等待终端完成升级!", kNoTerminal, "软件升级失败!"},
    {"upgrade-network", "网络配置表升级成功!", kNoTerminal, "网络配置表升级失败!"},
    {"door get", "", kNoTerminal, "获取失败!"},
    {"door set", "设置成功!", kNoTerminal, "设置失败!"},
    {"unlock", "开锁成功!", kNoDevice, "开锁失败!"},
    {"add-card", "添加卡成功!", kNoDevice, "添加卡失败!"},
    {"delete-card", "删除卡成功!", kNoDevice, "删除卡失败!"},
    {"scan", "系统验证成功!", "连接验证失败!", "连接验证失败!"},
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

// kTexts is indexed by the enum's position: one entry per operation, in the enum's order.
static_assert(std::size(kTexts) == static_cast<std::size_t>(Operation::Scan) + 1, "one kTexts entry per Operation");

const OperationTexts& TextsOf(Operation operation) { return kTexts[static_cast<int>(operation)]; }

std::string_view MessageFor(Operation operation, std::int32_t code) {
  const OperationTexts& texts = TextsOf(operation);
  switch (OutcomeOf(code)) {
    case Outcome::Ok: return texts.success;
    case Outcome::NoConnection: return texts.noConnection;
    case Outcome::Failed: break;
  }
  return texts.failure;
}

bool SendsFile(Operation operation) {
  return operation == Operation::UpgradeSoftware || operation == Operation::UpgradeNetwork;
}

bool ChangesTerminals(Operation operation) {
  return operation != Operation::Verify && operation != Operation::DoorGet && operation != Operation::Scan;
}

std::optional<Operation> OperationNamed(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    if (kTexts[i].name == name) return static_cast<Operation>(i);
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
