// The command port as a terminal serves it: header, payload, the terminal's change of state, the reply.
#pragma once

#include <memory>

#include "platform/socket_layer.h"
#include "served_connection.h"
#include "terminal_core.h"

namespace sim {

// A connection of the command port; it owns sock and records its exchange when it ends.
std::unique_ptr<ServedConnection> NewCommandConnection(TerminalCore& terminal, net::SocketHandle sock);

}  // namespace sim
