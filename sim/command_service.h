// Serves one connection of the command port: header, payload, the terminal's change of state, the reply.
#pragma once

#include "platform/socket_layer.h"
#include "stop_signal.h"
#include "terminal_core.h"

namespace sim {

// Takes over sock (closes it on every path) and records the exchange when the connection ends.
void ServeCommandConnection(TerminalCore& terminal, net::SocketHandle sock, const StopSignal& stop);

}  // namespace sim
