// The message port as a terminal serves it: one XmlPacket, the terminal's change of state, the card reply.
#pragma once

#include <memory>

#include "platform/socket_layer.h"
#include "served_connection.h"
#include "terminal_core.h"

namespace sim {

// A connection of the message port; it owns sock and records its exchange when it ends.
std::unique_ptr<ServedConnection> NewMessageConnection(TerminalCore& terminal, net::SocketHandle sock);

}  // namespace sim
