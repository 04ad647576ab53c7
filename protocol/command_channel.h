// The session of the command port that streams a payload (the uploads), and device verification.
#pragma once

#include <cstdint>

#include "command_header.h"
#include "device_target.h"
#include "exchange_bound.h"
#include "result_codes.h"
#include "tcp_link.h"
#include "terminal_ports.h"

namespace protocol {

// One command on one fresh connection: connect, header, payload, reply. The socket closes with the session.
// The short commands run on the probe engine instead (short_exchanges.h); this path sends a payload of any
// size in pieces, straight from the caller's buffer.
class CommandSession {
 public:
  CommandSession(const DeviceTarget& target, const ExchangeBound& bound)
      : target_(target), link_(ConnectMode::Bounded, kTerminalWaitMs, bound) {}

  // address: what PrepareTarget gave (network byte order). kResultOk when connected within the link's
  // time-out and bound, kResultNoConnection otherwise.
  std::int32_t Connect(std::uint32_t address);
  // False when the type code is too long for the header or the 72 bytes did not all go out.
  bool SendHeader(std::uint32_t command, std::uint32_t payloadLength);
  bool Send(const void* data, std::int32_t count);
  bool Receive(void* buffer, std::int32_t count);
  // Reads the 4-byte status word; true only when it arrived in full and is 1.
  bool ReceiveSuccessStatus();
  // The connect failed on this computer: no socket to be had.
  bool LocalFailure() const { return link_.localFailure; }

 private:
  const DeviceTarget& target_;
  TcpLink link_;
};

// CMD_VERIFY: 0 when the terminal answered with success, -1 no connection, -2 otherwise.
std::int32_t VerifyDevice(const DeviceTarget& target);

}  // namespace protocol
