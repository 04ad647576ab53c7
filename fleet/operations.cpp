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

// What each operation needs beyond its target.
enum class InputKind { None, AddressText, File, DoorParams, CardNumber };

// One row per operation, in the enum's order: halvanectl's name, the dialog's words, the dialog's label,
// what it sends beyond the target, and whether it changes what the terminal holds or does.
struct OperationRow {
  OperationTexts texts;
  std::string_view label;
  InputKind input;
  bool changesTerminals;
};

constexpr OperationRow kOperations[] = {
    {{"verify", "系统验证成功!", "连接验证失败!", "连接验证失败!"}, "设备验证", InputKind::None, false},
    {{"set-address", "设置成功!", kNoTerminal, "设置失败!"}, "设置房号", InputKind::AddressText, true},
    {{"sync-time", "同步成功!", kNoTerminal, "同步失败!"}, "时间同步", InputKind::None, true},
    {{"enable-ftp", "设置成功!", kNoTerminal, "设置失败!"}, "启用FTP", InputKind::None, true},
    {{"reset", "复位成功!", kNoTerminal, "复位失败!"}, "设备复位", InputKind::None, true},
    {{"reboot", "重启成功!", kNoTerminal, "重启失败!"}, "设备重启", InputKind::None, true},
    {{"upgrade-software", "软件升级已启动，请等待终端完成升级!", kNoTerminal, "软件升级失败!"}, "升级软件",
     InputKind::File, true},
    {{"upgrade-network", "网络配置表升级成功!", kNoTerminal, "网络配置表升级失败!"}, "升级网络", InputKind::File,
     true},
    {{"door get", "", kNoTerminal, "获取失败!"}, "获取配置", InputKind::None, false},
    {{"door set", "设置成功!", kNoTerminal, "设置失败!"}, "修改配置", InputKind::DoorParams, true},
    {{"unlock", "开锁成功!", kNoDevice, "开锁失败!"}, "一键开锁", InputKind::None, true},
    {{"add-card", "添加卡成功!", kNoDevice, "添加卡失败!"}, "添加卡", InputKind::CardNumber, true},
    {{"delete-card", "删除卡成功!", kNoDevice, "删除卡失败!"}, "删除卡", InputKind::CardNumber, true},
    {{"scan", "系统验证成功!", "连接验证失败!", "连接验证失败!"}, "扫描", InputKind::None, false},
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

std::optional<Operation> OperationNamed(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kOperations); ++i) {
    if (kOperations[i].texts.name == name) return static_cast<Operation>(i);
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
