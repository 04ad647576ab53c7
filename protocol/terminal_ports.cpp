// Process-wide terminal ports, readable from any thread, and a thread's own for the exchanges of one job.
#include "terminal_ports.h"

#include <atomic>

namespace protocol {

namespace {
std::atomic<std::uint16_t> commandPort{TerminalPorts{}.command};
std::atomic<std::uint16_t> messagePort{TerminalPorts{}.message};
thread_local const ScopedTerminalPorts* current = nullptr;
}  // namespace

void SetTerminalPorts(TerminalPorts ports) {
  commandPort = ports.command;
  messagePort = ports.message;
}

TerminalPorts GetTerminalPorts() {
  for (const ScopedTerminalPorts* scope = current; scope != nullptr; scope = scope->outer_) {
    if (scope->ports_) return *scope->ports_;
  }
  return TerminalPorts{commandPort, messagePort};
}

ScopedTerminalPorts::ScopedTerminalPorts(const std::optional<TerminalPorts>& ports) : ports_(ports), outer_(current) {
  current = this;
}

ScopedTerminalPorts::~ScopedTerminalPorts() { current = outer_; }

}  // namespace protocol
