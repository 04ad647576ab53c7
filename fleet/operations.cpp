// Each operation calls exactly the protocol function that its dialog button calls.
#include "operations.h"

#include <iterator>

#include "command_catalogue.h"
#include "command_channel.h"
#include "message_channel.h"

using protocol::AddCard;
using protocol::DeleteCard;
using protocol::DeviceTarget;
using protocol::DoorParams;
using protocol::EnableFtp;
using protocol::GetDoorParams;
using protocol::kResultOk;
using protocol::RebootDevice;
using protocol::ResetDevice;
using protocol::SendUnlock;
using protocol::SetDeviceAddress;
using protocol::SetDoorParams;
using protocol::SyncDeviceTime;
using protocol::UpgradeNetworkTable;
using protocol::UpgradeSoftware;
using protocol::UpgradeSoftwareWithProgress;
using protocol::VerifyDevice;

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

std::int32_t SendSoftware(const DeviceTarget& device, const OperationInput& input, const TransferProgress& progress) {
  if (!progress) return UpgradeSoftware(device, input.file, input.fileSize);
  return UpgradeSoftwareWithProgress(device, input.file, input.fileSize, &ForwardProgress,
                                     const_cast<TransferProgress*>(&progress));
}

std::int32_t SendNetworkTable(const DeviceTarget& device, const OperationInput& input,
                              const TransferProgress& progress) {
  // One send of the whole table: progress jumps from nothing to all of it.
  const std::int32_t code = UpgradeNetworkTable(device, input.file, input.fileSize);
  if (progress && code == kResultOk) progress(input.fileSize, input.fileSize);
  return code;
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
                        const TransferProgress& progress) {
  Attempt attempt;
  switch (operation) {
    case Operation::Verify:
    case Operation::Scan: attempt.code = VerifyDevice(device); break;
    case Operation::SetAddress: attempt.code = SetDeviceAddress(device, input.addressText.c_str()); break;
    case Operation::SyncTime: attempt.code = SyncDeviceTime(device); break;
    case Operation::EnableFtp: attempt.code = EnableFtp(device); break;
    case Operation::Reset: attempt.code = ResetDevice(device); break;
    case Operation::Reboot: attempt.code = RebootDevice(device); break;
    case Operation::UpgradeSoftware: attempt.code = SendSoftware(device, input, progress); break;
    case Operation::UpgradeNetwork: attempt.code = SendNetworkTable(device, input, progress); break;
    case Operation::DoorGet: {
      DoorParams params;
      attempt.code = GetDoorParams(device, params);
      if (attempt.code == kResultOk) attempt.door = params;
      break;
    }
    case Operation::DoorSet:
      attempt.code = SetDoorParams(device, input.door.unlockLevel, input.door.unlockDelay, input.door.sensorMode,
                                   input.door.sensorDelay);
      break;
    case Operation::Unlock: attempt.code = SendUnlock(device.ip); break;
    case Operation::AddCard: attempt.code = AddCard(device.ip, input.cardNumber.c_str()); break;
    case Operation::DeleteCard: attempt.code = DeleteCard(device.ip, input.cardNumber.c_str()); break;
  }
  return attempt;
}
