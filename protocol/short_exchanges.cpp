// Shapes, checks and bytes of the short commands, from the same encoders as the one-terminal functions.
#include "short_exchanges.h"

#include <optional>

#include "command_catalogue.h"
#include "command_header.h"
#include "door_params.h"
#include "ipv4_text.h"
#include "platform/local_time.h"
#include "platform/socket_layer.h"
#include "tcp_link.h"
#include "terminal_ports.h"

namespace protocol {

ExchangeShape ShapeOf(ShortCommand command) {
  ExchangeShape shape;
  if (command == ShortCommand::SyncTime) {
    shape.pauseBeforeReplyMs = kSyncTimeReplyPauseMs;
    shape.headerNotSent = kResultHeaderNotSent;
    shape.payloadNotSent = kResultTimeNotSent;
  }
  if (command == ShortCommand::GetDoorParams) {
    shape.replySize = kDoorParamsSize;  // the record itself, no status word
    shape.replyIsStatusWord = false;
  }
  return shape;
}

std::uint32_t CommandCodeOf(ShortCommand command) {
  switch (command) {
    case ShortCommand::Verify: return CMD_VERIFY;
    case ShortCommand::SyncTime: return CMD_SYNC_TIME;
    case ShortCommand::EnableFtp: return CMD_ENABLE_FTP;
    case ShortCommand::Reset: return CMD_RESET;
    case ShortCommand::Reboot: return CMD_REBOOT;
    case ShortCommand::SetAddress: return CMD_SET_ADDRESS;
    case ShortCommand::GetDoorParams: return CMD_GET_DOOR_PARAMS;
    case ShortCommand::SetDoorParams: return CMD_SET_DOOR_PARAMS;
  }
  return CMD_VERIFY;
}

std::int32_t PrepareTarget(const DeviceTarget& device, std::uint32_t& address) {
  if (TypeCodeLength(device.typeCode) > kMaxTypeCodeUnits) return kResultExchangeFailed;
  // The same reading as the one-terminal functions: every group decimal, no connect for a text that names
  // no address.
  const std::optional<std::uint32_t> parsed = ParseIPv4Text(device.ip);
  if (!parsed) return kResultNoConnection;
  address = ToNetworkOrder(*parsed);
  return kResultOk;
}

void ComposeShortCommand(ShortCommand command, const ShortTarget& target, std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> clock;
  const std::vector<std::uint8_t>* payload = &target.payload;
  if (command == ShortCommand::SyncTime) {
    const TimeRecordBytes time = EncodeTimeRecord(ReadLocalTime());
    clock.assign(time.begin(), time.end());
    payload = &clock;
  }
  CommandHeader header;
  // PrepareTarget has refused a type code that does not fit: nothing is composed for it.
  if (!MakeCommandHeader(target.device.typeCode, CommandCodeOf(command), static_cast<std::uint32_t>(payload->size()),
                         header)) {
    bytes.clear();
    return;
  }
  const CommandHeaderBytes encoded = EncodeCommandHeader(header);
  bytes.assign(encoded.begin(), encoded.end());
  bytes.insert(bytes.end(), payload->begin(), payload->end());
}

EngineFigures RunShortCommand(const ShortRun& run, const std::vector<ShortTarget>& targets) {
  ExchangeBatch batch;
  batch.count = targets.size();
  batch.port = run.port != 0 ? run.port : GetTerminalPorts().command;
  batch.shape = ShapeOf(run.command);
  batch.timing = run.timing;
  batch.inFlight = run.inFlight;
  batch.mayStart = run.mayStart;
  batch.progress = run.progress;
  batch.finished = run.finished;
  batch.prepare = [&](std::size_t i, std::uint32_t& address) {
    if (run.started) run.started(i);
    return PrepareTarget(targets[i].device, address);
  };
  batch.compose = [&](std::size_t i, std::vector<std::uint8_t>& bytes) {
    ComposeShortCommand(run.command, targets[i], bytes);
  };
  return RunExchanges(batch);
}

}  // namespace protocol
