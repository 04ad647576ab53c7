// Serves one connection of the message port: one XmlPacket, the terminal's change of state, the card reply.
#pragma once

#include "platform/socket_layer.h"
#include "stop_signal.h"
#include "terminal_core.h"

namespace sim {

// Takes over sock (closes it on every path) and records the exchange when the connection ends.
void ServeMessageConnection(TerminalCore& terminal, net::SocketHandle sock, const StopSignal& stop);

}  // namespace sim
