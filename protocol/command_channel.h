// The exchange procedure of the command port (one connection per command) and device verification.
#pragma once

#include <cstdint>

#include "command_header.h"
#include "device_target.h"
#include "result_codes.h"
#include "tcp_link.h"
#include "terminal_ports.h"

namespace protocol {

// One command on one fresh connection: connect, header, payload, reply. The socket closes with the session.
class CommandSession {
 public:
  explicit CommandSession(const DeviceTarget& target) : target_(target) {}

  // kResultOk when connected within the link's time-out, kResultNoConnection otherwise.
  std::int32_t Connect();
  // False when the type code is too long for the header or the 72 bytes did not all go out.
  bool SendHeader(std::uint32_t command, std::uint32_t payloadLength);
  bool Send(const void* data, std::int32_t count);
  bool Receive(void* buffer, std::int32_t count);
  // Reads the 4-byte status word; true only when it arrived in full and is 1.
  bool ReceiveSuccessStatus();

 private:
  const DeviceTarget& target_;
  TcpLink link_{ConnectMode::Bounded, kTerminalWaitMs};
};

// A command without payload whose reply is the status word: 0, -1 or -2.
std::int32_t RunStatusCommand(const DeviceTarget& target, std::uint32_t command);

// CMD_VERIFY: 0 when the terminal answered with success, -1 no connection, -2 otherwise.
std::int32_t VerifyDevice(const DeviceTarget& target);

}  // namespace protocol
