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
// what it sends beyond the target (which also says how its payload is made), whether it changes what the
// terminal holds or does, how it reaches the terminal (the command or message, whose own table says how
// its reply is read), and what a resume does with it when it was in flight as the earlier run ended.
// How an operation reaches the terminal: one short command-port exchange, an upload of a file on the
// command port, or a message on the message port.
enum class Way { Short, Upload, Message };
struct ExchangeWay {
  Way way;
  TerminalCommand command;  // Short, Upload
  MessageKind message;      // Message
};
constexpr ExchangeWay Short(TerminalCommand command) { return {Way::Short, command, MessageKind::Unlock}; }
constexpr ExchangeWay Upload(TerminalCommand command) { return {Way::Upload, command, MessageKind::Unlock}; }
constexpr ExchangeWay Message(MessageKind message) { return {Way::Message, TerminalCommand::Verify, message}; }

struct OperationRow {
  OperationTexts texts;
  std::string_view label;
  InputKind input;
  bool changesTerminals;
  ExchangeWay exchange;
  WhenInDoubt inDoubt;
};

constexpr WhenInDoubt kRepeat = WhenInDoubt::Repeat;
constexpr WhenInDoubt kHold = WhenInDoubt::Hold;
constexpr WhenInDoubt kRepeatAndSay = WhenInDoubt::RepeatAndSay;

constexpr OperationRow kOperations[] = {
    {{"verify", "系统验证成功!", "连接验证失败!", "连接验证失败!"}, "设备验证", InputKind::None, false, Short(TerminalCommand::Verify), kRepeat},
    {{"set-address", "设置成功!", kNoTerminal, "设置失败!"}, "设置房号",
     InputKind::AddressText, true, Short(TerminalCommand::SetAddress), kRepeat},
    {{"sync-time", "同步成功!", kNoTerminal, "同步失败!"}, "时间同步", InputKind::None, true, Short(TerminalCommand::SyncTime), kRepeat},
    {{"enable-ftp", "设置成功!", kNoTerminal, "设置失败!"}, "启用FTP", InputKind::None, true, Short(TerminalCommand::EnableFtp), kRepeat},
    {{"reset", "复位成功!", kNoTerminal, "复位失败!"}, "设备复位", InputKind::None, true, Short(TerminalCommand::Reset), kHold},
    {{"reboot", "重启成功!", kNoTerminal, "重启失败!"}, "设备重启", InputKind::None, true, Short(TerminalCommand::Reboot), kHold},
    {{"upgrade-software", "软件升级已启动，请等待终端完成升级!", kNoTerminal, "软件升级失败!"}, "升级软件",
     InputKind::File, true, Upload(TerminalCommand::UpgradeSoftware), kRepeatAndSay},
    {{"upgrade-network", "网络配置表升级成功!", kNoTerminal, "网络配置表升级失败!"}, "升级网络", InputKind::File,
     true, Upload(TerminalCommand::UpgradeNetwork), kRepeatAndSay},
    {{"door get", "", kNoTerminal, "获取失败!"}, "获取配置", InputKind::None, false, Short(TerminalCommand::GetDoorParams), kRepeat},
    {{"door set", "设置成功!", kNoTerminal, "设置失败!"}, "修改配置",
     InputKind::DoorParams, true, Short(TerminalCommand::SetDoorParams), kRepeat},
    {{"unlock", "开锁成功!", kNoDevice, "开锁失败!"}, "一键开锁", InputKind::None, true, Message(MessageKind::Unlock), kHold},
    {{"add-card", "添加卡成功!", kNoDevice, "添加卡失败!"}, "添加卡", InputKind::CardNumber, true, Message(MessageKind::AddCard), kRepeat},
    {{"delete-card", "删除卡成功!", kNoDevice, "删除卡失败!"}, "删除卡", InputKind::CardNumber, true, Message(MessageKind::DeleteCard), kRepeat},
    {{"scan", "系统验证成功!", "连接验证失败!", "连接验证失败!"}, "扫描", InputKind::None, false, Short(TerminalCommand::Verify), kRepeat},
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

// A file to the terminal. A command that sends its payload in pieces reports each; one sent at once (the
// network table) jumps from nothing to all of it once accepted.
Attempt SendFile(TerminalCommand command, const DeviceTarget& device, const OperationInput& input,
                 const TransferProgress& progress, const ExchangeBound& bound) {
  const bool inPieces = protocol::DescriptionOf(command).pieceSize > 0;
  const Attempt attempt =
      AttemptOf(RunUpload(command, device, input.file, input.fileSize, progress && inPieces ? &ForwardProgress : nullptr,
                          const_cast<TransferProgress*>(&progress), bound));
  if (progress && !inPieces && attempt.code == kResultOk) progress(input.fileSize, input.fileSize);
  return attempt;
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

NeededInputs& NeededInputs::operator|=(const NeededInputs& other) {
  address = address || other.address;
  door = door || other.door;
  card = card || other.card;
  software = software || other.software;
  network = network || other.network;
  return *this;
}

NeededInputs InputsNeededBy(Operation operation) {
  NeededInputs needed;
  switch (RowOf(operation).input) {
    case InputKind::AddressText: needed.address = true; break;
    case InputKind::DoorParams: needed.door = true; break;
    case InputKind::CardNumber: needed.card = true; break;
    case InputKind::File:
      needed.software = operation == Operation::UpgradeSoftware;
      needed.network = operation == Operation::UpgradeNetwork;
      break;
    case InputKind::None: break;
  }
  return needed;
}

bool SendsFile(Operation operation) { return RowOf(operation).input == InputKind::File; }

bool ChangesTerminals(Operation operation) { return RowOf(operation).changesTerminals; }

std::optional<TerminalCommand> ShortCommandOf(Operation operation) {
  const ExchangeWay& way = RowOf(operation).exchange;
  return way.way == Way::Short ? std::optional<TerminalCommand>(way.command) : std::nullopt;
}

WhenInDoubt WhenInDoubtOf(Operation operation) { return RowOf(operation).inDoubt; }

std::optional<Operation> OperationNamed(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kOperations); ++i) {
    if (kOperations[i].texts.name == name) return static_cast<Operation>(i);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> ShortPayloadOf(Operation operation, const OperationInput& input) {
  switch (RowOf(operation).input) {
    case InputKind::AddressText: return EncodeAddressText(input.addressText.c_str());
    case InputKind::DoorParams: {
      const DoorParamsBytes record = EncodeDoorParams(input.door);
      return {record.begin(), record.end()};
    }
    case InputKind::None:
    case InputKind::File:
    case InputKind::CardNumber: break;
  }
  return {};
}

Attempt ShortAttemptOf(TerminalCommand command, const ExchangeOutcome& outcome) {
  Attempt attempt = AttemptOf({outcome.code, outcome.localFailure});
  if (protocol::DescriptionOf(command).reply == protocol::ReplyKind::DoorRecord && outcome.code == kResultOk) {
    attempt.door = DecodeDoorParams(outcome.reply.data());
  }
  return attempt;
}

Attempt PerformExchange(Operation operation, const DeviceTarget& device, const OperationInput& input,
                        const TransferProgress& progress, const ExchangeBound& bound) {
  const OperationRow& row = RowOf(operation);
  const ExchangeWay& way = row.exchange;
  switch (way.way) {
    case Way::Short:
      return ShortAttemptOf(way.command,
                            RunCommand(way.command, ShortTarget{device, ShortPayloadOf(operation, input)}, bound));
    case Way::Upload: return SendFile(way.command, device, input, progress, bound);
    case Way::Message: {
      const char16_t* card = row.input == InputKind::CardNumber ? input.cardNumber.c_str() : nullptr;
      return AttemptOf(RunMessage(way.message, device.ip, card, bound));
    }
  }
  return Attempt{};
}
