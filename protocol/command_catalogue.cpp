// Payloads and replies of the command-port commands, each over one CommandSession.
#include "command_catalogue.h"

#include <chrono>
#include <thread>
#include <vector>

#include "byte_order.h"
#include "command_channel.h"

namespace protocol {

namespace {

bool TypeCodeFits(const DeviceTarget& target) { return TypeCodeLength(target.typeCode) <= kMaxTypeCodeUnits; }

// Header, one payload in a single SendAll, status word.
std::int32_t RunPayloadCommand(const DeviceTarget& target, std::uint32_t command, const void* payload,
                               std::int32_t count) {
  if (!TypeCodeFits(target) || count < 0) return kResultExchangeFailed;
  CommandSession session(target);
  if (session.Connect() != kResultOk) return kResultNoConnection;
  const bool ok = session.SendHeader(command, static_cast<std::uint32_t>(count)) &&
                  session.Send(payload, count) && session.ReceiveSuccessStatus();
  return ok ? kResultOk : kResultExchangeFailed;
}

}  // namespace

std::vector<std::uint8_t> EncodeAddressText(const char16_t* addressText) {
  std::size_t units = 0;
  while (addressText[units] != u'\0') ++units;
  // UTF-16LE with its terminator, whatever the host's byte order.
  std::vector<std::uint8_t> payload(2 * units + 2, 0);
  for (std::size_t i = 0; i < units; ++i) WriteLE16(&payload[2 * i], addressText[i]);
  return payload;
}

std::int32_t SetDeviceAddress(const DeviceTarget& target, const char16_t* addressText) {
  const std::vector<std::uint8_t> payload = EncodeAddressText(addressText);
  return RunPayloadCommand(target, CMD_SET_ADDRESS, payload.data(), static_cast<std::int32_t>(payload.size()));
}

std::int32_t SyncDeviceTime(const DeviceTarget& target) {
  if (!TypeCodeFits(target)) return kResultExchangeFailed;
  CommandSession session(target);
  if (session.Connect() != kResultOk) return kResultNoConnection;
  // Taken once connected, just before the header goes out.
  const TimeRecordBytes time = EncodeTimeRecord(ReadLocalTime());
  if (!session.SendHeader(CMD_SYNC_TIME, kTimeRecordSize)) return kResultHeaderNotSent;
  if (!session.Send(time.data(), kTimeRecordSize)) return kResultTimeNotSent;
  std::this_thread::sleep_for(std::chrono::milliseconds(kSyncTimeReplyPauseMs));
  return session.ReceiveSuccessStatus() ? kResultOk : kResultExchangeFailed;
}

std::int32_t UpgradeNetworkTable(const DeviceTarget& target, const std::uint8_t* bytes, std::int32_t count) {
  return RunPayloadCommand(target, CMD_UPGRADE_NETCFG, bytes, count);
}

std::int32_t UpgradeSoftwareWithProgress(const DeviceTarget& target, const std::uint8_t* bytes, std::int32_t count,
                                         UpgradeProgress progress, void* context) {
  if (!TypeCodeFits(target) || count < 0) return kResultExchangeFailed;
  CommandSession session(target);
  if (session.Connect() != kResultOk) return kResultNoConnection;
  if (!session.SendHeader(CMD_UPGRADE_SOFTWARE, static_cast<std::uint32_t>(count))) return kResultExchangeFailed;
  std::int32_t sent = 0;
  while (sent < count) {
    const std::int32_t piece = count - sent > kUpgradePieceSize ? kUpgradePieceSize : count - sent;
    if (!session.Send(bytes + sent, piece)) return kResultExchangeFailed;
    sent += piece;
    if (progress != nullptr) progress(context, sent, count);
  }
  return session.ReceiveSuccessStatus() ? kResultOk : kResultExchangeFailed;
}

std::int32_t UpgradeSoftware(const DeviceTarget& target, const std::uint8_t* bytes, std::int32_t count) {
  return UpgradeSoftwareWithProgress(target, bytes, count, nullptr, nullptr);
}

std::int32_t RebootDevice(const DeviceTarget& target) { return RunStatusCommand(target, CMD_REBOOT); }
std::int32_t ResetDevice(const DeviceTarget& target) { return RunStatusCommand(target, CMD_RESET); }
std::int32_t EnableFtp(const DeviceTarget& target) { return RunStatusCommand(target, CMD_ENABLE_FTP); }

std::int32_t GetDoorParams(const DeviceTarget& target, DoorParams& params) {
  if (!TypeCodeFits(target)) return kResultExchangeFailed;
  CommandSession session(target);
  if (session.Connect() != kResultOk) return kResultNoConnection;
  DoorParamsBytes reply{};
  if (!session.SendHeader(CMD_GET_DOOR_PARAMS, 0) || !session.Receive(reply.data(), kDoorParamsSize)) {
    return kResultExchangeFailed;
  }
  params = DecodeDoorParams(reply.data());
  return kResultOk;
}

std::int32_t SetDoorParams(const DeviceTarget& target, std::int32_t unlockLevel, std::int32_t unlockDelay,
                           std::int32_t sensorMode, std::int32_t sensorDelay) {
  DoorParams params;
  params.unlockDelay = unlockDelay;
  params.unlockLevel = unlockLevel;
  params.sensorDelay = sensorDelay;
  params.sensorMode = sensorMode;
  const DoorParamsBytes record = EncodeDoorParams(params);
  return RunPayloadCommand(target, CMD_SET_DOOR_PARAMS, record.data(), kDoorParamsSize);
}

}  // namespace protocol
