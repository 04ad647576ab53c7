// Process-wide terminal ports, readable from any thread.
#include "terminal_ports.h"

#include <atomic>

namespace protocol {

namespace {
std::atomic<std::uint16_t> commandPort{TerminalPorts{}.command};
std::atomic<std::uint16_t> messagePort{TerminalPorts{}.message};
}  // namespace

void SetTerminalPorts(TerminalPorts ports) {
  commandPort = ports.command;
  messagePort = ports.message;
}

TerminalPorts GetTerminalPorts() { return TerminalPorts{commandPort, messagePort}; }

}  // namespace protocol
