// The command session's steps, and verification as a run of one on the engine.
#include "command_channel.h"

#include "short_exchanges.h"

namespace protocol {

// Carries one command over a single TCP link: the connect comes first, then the header, the
// payload and the reply, all on the shared link_. A transfer counts as done only when the full
// byte count went through. Verification opens no session here and goes through RunCommand.
std::int32_t CommandSession::Connect(std::uint32_t address) {
  return ConnectWithTimeout(link_, address, GetTerminalPorts().command) ? kResultOk : kResultNoConnection;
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
  // The && keeps a status word that arrived only in part from being judged.
  return Receive(status, sizeof status) && IsStatusSuccess(status);
}

std::int32_t VerifyDevice(const DeviceTarget& target) {
  return RunCommand(TerminalCommand::Verify, ShortTarget{target, {}}).code;
}

}  // namespace protocol
