// The one-terminal functions of the command port: the short commands as runs of one on the engine, the
// uploads over one CommandSession.
#include "command_catalogue.h"

#include "byte_order.h"
#include "command_channel.h"
#include "connect_checks.h"
#include "short_exchanges.h"

namespace protocol {

namespace {

// Keeps only the result code of the exchange; a command whose reply matters, such as
// GetDoorParams, calls RunCommand itself.
std::int32_t Run(TerminalCommand command, const DeviceTarget& target, std::vector<std::uint8_t> payload = {}) {
  return RunCommand(command, ShortTarget{target, std::move(payload)}).code;
}

}  // namespace

// The text must end in a zero unit, since the length is found by looking for it. "AB" gives six
// bytes: 41 00 42 00 00 00, the last two left from the zero fill.
std::vector<std::uint8_t> EncodeAddressText(const char16_t* addressText) {
  std::size_t units = 0;
  while (addressText[units] != u'\0') ++units;
  // UTF-16LE with its terminator, whatever the host's byte order.
  std::vector<std::uint8_t> payload(2 * units + 2, 0);
  for (std::size_t i = 0; i < units; ++i) WriteLE16(&payload[2 * i], addressText[i]);
  return payload;
}

std::int32_t SetDeviceAddress(const DeviceTarget& target, const char16_t* addressText) {
  return Run(TerminalCommand::SetAddress, target, EncodeAddressText(addressText));
}

std::int32_t SyncDeviceTime(const DeviceTarget& target) { return Run(TerminalCommand::SyncTime, target); }

std::int32_t RebootDevice(const DeviceTarget& target) { return Run(TerminalCommand::Reboot, target); }
std::int32_t ResetDevice(const DeviceTarget& target) { return Run(TerminalCommand::Reset, target); }
std::int32_t EnableFtp(const DeviceTarget& target) { return Run(TerminalCommand::EnableFtp, target); }

std::int32_t GetDoorParams(const DeviceTarget& target, DoorParams& params) {
  const ExchangeOutcome outcome = RunCommand(TerminalCommand::GetDoorParams, ShortTarget{target, {}});
  // The reply is decoded only after success; on any failure the caller's params stay as they were.
  if (outcome.code == kResultOk) params = DecodeDoorParams(outcome.reply.data());
  return outcome.code;
}

std::int32_t SetDoorParams(const DeviceTarget& target, std::int32_t unlockLevel, std::int32_t unlockDelay,
                           std::int32_t sensorMode, std::int32_t sensorDelay) {
  // Filled by field name because all four arguments share one type: swapped delays or modes would
  // compile without a warning.
  DoorParams params;
  params.unlockDelay = unlockDelay;
  params.unlockLevel = unlockLevel;
  params.sensorDelay = sensorDelay;
  params.sensorMode = sensorMode;
  const DoorParamsBytes record = EncodeDoorParams(params);
  return Run(TerminalCommand::SetDoorParams, target, {record.begin(), record.end()});
}

// Runs strictly in order: target check, connect, header, payload pieces, final status. The first
// step that fails ends the upload with its own code, and nothing after it is sent.
ExchangeResult RunUpload(TerminalCommand command, const DeviceTarget& target, const std::uint8_t* bytes,
                         std::int32_t count, UpgradeProgress progress, void* context, const ExchangeBound& bound) {
  const CommandDescription& description = DescriptionOf(command);
  ExchangeResult result;
  std::uint32_t address = 0;
  // A negative count is turned away before anything is opened; cast to unsigned for the header, -1
  // would announce 4294967295 bytes.
  result.code = count < 0 ? kResultExchangeFailed : PrepareTarget(target, address);
  if (result.code != kResultOk) return result;
  CommandSession session(target, bound);
  result.code = session.Connect(address);
  // Taken before the code is checked, so that a failed connect also tells the caller whether the
  // failure was local.
  result.localFailure = session.LocalFailure();
  if (result.code != kResultOk) return result;
  // The header announces the full length up front, so the pieces that follow must add up to
  // exactly count.
  if (!session.SendHeader(description.code, static_cast<std::uint32_t>(count))) {
    result.code = description.headerNotSent;
    return result;
  }
  // A row without a piece size sends everything in one piece. With count 0 the loop is skipped,
  // and the status is awaited right after the header.
  const std::int32_t pieceSize = description.pieceSize > 0 ? description.pieceSize : count;
  std::int32_t sent = 0;
  while (sent < count) {
    // With pieces of 65536, a count of 150000 goes out as 65536, 65536 and 18928. Comparing what
    // remains, rather than sent + pieceSize, cannot overflow near the top of the range.
    const std::int32_t piece = count - sent > pieceSize ? pieceSize : count - sent;
    if (!session.Send(bytes + sent, piece)) {
      result.code = description.payloadNotSent;
      return result;
    }
    sent += piece;
    // The last call reports sent equal to total before the terminal's status has been read, so
    // full progress does not yet mean success.
    if (progress != nullptr) progress(context, sent, count);
  }
  // Having sent every byte is not enough: without a success status the upload counts as a failed
  // exchange.
  result.code = session.ReceiveSuccessStatus() ? kResultOk : kResultExchangeFailed;
  return result;
}

std::int32_t UpgradeNetworkTable(const DeviceTarget& target, const std::uint8_t* bytes, std::int32_t count) {
  return RunUpload(TerminalCommand::UpgradeNetwork, target, bytes, count, nullptr, nullptr, {}).code;
}

std::int32_t UpgradeSoftwareWithProgress(const DeviceTarget& target, const std::uint8_t* bytes, std::int32_t count,
                                         UpgradeProgress progress, void* context) {
  return RunUpload(TerminalCommand::UpgradeSoftware, target, bytes, count, progress, context, {}).code;
}

std::int32_t UpgradeSoftware(const DeviceTarget& target, const std::uint8_t* bytes, std::int32_t count) {
  return UpgradeSoftwareWithProgress(target, bytes, count, nullptr, nullptr);
}

}  // namespace protocol
