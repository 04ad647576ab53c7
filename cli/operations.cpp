// Each operation calls exactly the protocol function that its dialog button calls.
#include "operations.h"

#include <fmt/format.h>

#include "command_catalogue.h"
#include "command_channel.h"
#include "message_channel.h"
#include "target_validation.h"

namespace {

// Maps each operation to its device call and turns the result code into the words to show. Perform
// builds the device address from the target, makes the one call that the operation needs and fills
// an Attempt; AttemptOf builds the same kind of Attempt from a code and reply that the caller
// already has. Both take their wording from one table through MessageFor, except that a successful
// door reading is described by its values. The shared input is only read here, while upgrades also
// report to its progress board when there is one.
constexpr std::string_view kNoTerminal = "连接终端失败!";  // command port
constexpr std::string_view kNoDevice = "连接设备失败!";    // message port

// TextsOf indexes this table with the enumerator's value, so the rows must stay in the order of
// Operation: DoorGet is 8 and finds "door get" in the ninth row. A new operation needs its row at
// the same position. The success text of "door get" is empty because the reading itself is shown
// instead.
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

// input.file must be set: it is dereferenced without a test, here and in SendNetworkTable.
// PrepareInput sets it for both upgrades.
std::int32_t SendSoftware(const DeviceTarget& device, const OperationInput& input, std::size_t index) {
  const auto& file = *input.file;
  // The slot tells the callback which board and which target the bytes belong to. It lives on this
  // stack frame, so it is valid only until the upgrade call returns.
  ProgressSlot slot{input.progress, index};
  return UpgradeSoftwareWithProgress(device, file.data(), static_cast<std::int32_t>(file.size()),
                                     input.progress != nullptr ? &ProgressBoard::OnUpgradeProgress : nullptr, &slot);
}

std::int32_t SendNetworkTable(const DeviceTarget& device, const OperationInput& input, std::size_t index) {
  const auto& file = *input.file;
  // One send of the whole table: progress jumps from nothing to all of it.
  const std::int32_t code = UpgradeNetworkTable(device, file.data(), static_cast<std::int32_t>(file.size()));
  // A failed send reports nothing, so the target's count stays where it was.
  if (input.progress != nullptr && code == kResultOk) {
    input.progress->Advanced(index, static_cast<std::int64_t>(file.size()));
  }
  return code;
}

}  // namespace

const OperationTexts& TextsOf(Operation operation) { return kTexts[static_cast<int>(operation)]; }

// Only 0 and -1 have texts of their own; a code such as 3 gets the general failure text, so the
// number itself is lost in the message.
std::string_view MessageFor(Operation operation, std::int32_t code) {
  const OperationTexts& texts = TextsOf(operation);
  if (code == 0) return texts.success;
  return code == -1 ? texts.noConnection : texts.failure;
}

bool SendsFile(Operation operation) {
  return operation == Operation::UpgradeSoftware || operation == Operation::UpgradeNetwork;
}

std::string DescribeDoorParams(const DoorParams& params) {
  // A terminal may report a value outside 0 and 1; a level of 2 is then shown as "2" rather than
  // under a wrong name.
  auto entry = [](std::int32_t index, std::string_view first, std::string_view second) {
    if (index == 0) return std::string(first);
    if (index == 1) return std::string(second);
    return std::to_string(index);  // names no entry of the dialog's list
  };
  return fmt::format("开锁延时：{} 开锁电平：{} 门磁延时：{} 门磁控制：{}", params.unlockDelay,
                     entry(params.unlockLevel, "低电平", "高电平"), params.sensorDelay,
                     entry(params.sensorMode, "禁用", "启用"));
}

Attempt AttemptOf(Operation operation, std::int32_t code, const std::uint8_t* reply) {
  Attempt attempt;
  attempt.code = code;
  // reply is read only for a successful DoorGet, so it may be null for any other operation or
  // code.
  if (operation == Operation::DoorGet && code == kResultOk) attempt.door = DecodeDoorParams(reply);
  attempt.message = attempt.door ? DescribeDoorParams(*attempt.door) : std::string(MessageFor(operation, code));
  return attempt;
}

Attempt Perform(Operation operation, const Target& target, const OperationInput& input, std::size_t index) {
  const DeviceTarget device = MakeDeviceTarget(target);
  Attempt attempt;
  switch (operation) {
    case Operation::Verify:
    // A scan makes the same exchange as verify; the two differ only in their row of texts.
    case Operation::Scan: attempt.code = VerifyDevice(device); break;
    case Operation::SetAddress: {
      const std::string text = ComposeAddressText(target);
      // Copying char by char is a correct widening only because the text is plain ASCII. units is
      // a named variable so that its buffer lives through the call below.
      const std::u16string units(text.begin(), text.end());  // digits only, checked with the target
      attempt.code = SetDeviceAddress(device, units.c_str());
      break;
    }
    case Operation::SyncTime: attempt.code = SyncDeviceTime(device); break;
    case Operation::EnableFtp: attempt.code = EnableFtp(device); break;
    case Operation::Reset: attempt.code = ResetDevice(device); break;
    case Operation::Reboot: attempt.code = RebootDevice(device); break;
    case Operation::UpgradeSoftware: attempt.code = SendSoftware(device, input, index); break;
    case Operation::UpgradeNetwork: attempt.code = SendNetworkTable(device, input, index); break;
    case Operation::DoorGet: {
      DoorParams params;
      attempt.code = GetDoorParams(device, params);
      // The reading is kept only on success, so a failed exchange leaves door empty and the
      // message falls back to the failure text.
      if (attempt.code == kResultOk) attempt.door = params;
      break;
    }
    case Operation::DoorSet:
      // Each level or mode goes before its delay, the reverse of the order in DescribeDoorParams;
      // keep this in mind when editing either list.
      attempt.code = SetDoorParams(device, input.door.unlockLevel, input.door.unlockDelay, input.door.sensorMode,
                                   input.door.sensorDelay);
      break;
    // Unlocking and the two card operations go to the message port and need only the IP address,
    // not the whole device target.
    case Operation::Unlock: attempt.code = SendUnlock(device.ip); break;
    case Operation::AddCard: attempt.code = AddCard(device.ip, input.cardNumber.c_str()); break;
    case Operation::DeleteCard: attempt.code = DeleteCard(device.ip, input.cardNumber.c_str()); break;
  }
  attempt.message = attempt.door ? DescribeDoorParams(*attempt.door) : std::string(MessageFor(operation, attempt.code));
  return attempt;
}
