// The exchange procedure shared by every command of the command port.
#include "command_channel.h"

#include <optional>

#include "ipv4_text.h"

namespace protocol {

std::int32_t CommandSession::Connect() {
  // A text that names no address ("999.999.999.999", "1..2.3") fails as a connect would, with nothing
  // put on the network. Each group is decimal: "127.0.0.010" is 127.0.0.10.
  const std::optional<std::uint32_t> address = ParseIPv4Text(target_.ip);
  if (!address) return kResultNoConnection;
  return ConnectWithTimeout(link_, ToNetworkOrder(*address), GetTerminalPorts().command) ? kResultOk
                                                                                         : kResultNoConnection;
}

bool CommandSession::SendHeader(std::uint32_t command, std::uint32_t payloadLength) {
  CommandHeader header;
  if (!MakeCommandHeader(target_.typeCode, command, payloadLength, header)) return false;
  const CommandHeaderBytes bytes = EncodeCommandHeader(header);
  return Send(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

bool CommandSession::Send(const void* data, std::int32_t count) { return SendAll(link_, data, count) == count; }

bool CommandSession::Receive(void* buffer, std::int32_t count) { return RecvAll(link_, buffer, count) == count; }

bool CommandSession::ReceiveSuccessStatus() {
  std::uint8_t status[kStatusWordSize] = {};
  return Receive(status, sizeof status) && IsStatusSuccess(status);
}

std::int32_t RunStatusCommand(const DeviceTarget& target, std::uint32_t command) {
  // Refused before anything is sent: the header could not carry the code.
  if (TypeCodeLength(target.typeCode) > kMaxTypeCodeUnits) return kResultExchangeFailed;
  CommandSession session(target);
  if (session.Connect() != kResultOk) return kResultNoConnection;
  return session.SendHeader(command, 0) && session.ReceiveSuccessStatus() ? kResultOk : kResultExchangeFailed;
}

std::int32_t VerifyDevice(const DeviceTarget& target) { return RunStatusCommand(target, CMD_VERIFY); }

}  // namespace protocol
