// SimulatedTerminal: a fleet of one, on the terminal's own address and ports.
#include "simulated_terminal.h"


#include "host_address.h"
#include "simulated_fleet.h"

using protocol::Expected;
using protocol::Failure;

namespace sim {
namespace {

// Runs one terminal as a SimulatedFleet with a single host. Construction turns the terminal's
// options into fleet options, and Start checks the host address before it starts the fleet. Calls
// about faults, exchanges or state then go to the fleet with the stored host string as their key,
// while the port getters ask the fleet directly.
FleetOptions FleetOfOne(const TerminalOptions& options) {
  FleetOptions fleet;
  fleet.hosts = options.host;
  fleet.commandPort = options.commandPort;
  fleet.messagePort = options.messagePort;
  fleet.terminal = options;
  fleet.faultFraction = 1.0;
  return fleet;
}

}  // namespace

struct SimulatedTerminal::Impl {
  explicit Impl(const TerminalOptions& options) : host(options.host), fleet(FleetOfOne(options)) {}

  const std::string host;
  SimulatedFleet fleet;
};

SimulatedTerminal::SimulatedTerminal(TerminalOptions options) : impl_(std::make_unique<Impl>(options)) {}

// Stops the fleet while impl_ still exists, so an owner that never called Stop also ends cleanly;
// a second Stop is allowed.
SimulatedTerminal::~SimulatedTerminal() { Stop(); }

Expected<void> SimulatedTerminal::Start() {
  const std::optional<std::uint32_t> host = ParseDottedQuad(impl_->host);
  // Tested before the fleet starts, so a bad host returns a Failure with nothing started. Text
  // that does not parse leaves host empty, and the || then skips the dereference.
  if (!host || !IsLoopback(*host)) return Failure{"'" + impl_->host + "' is no loopback address (127.0.0.0/8)"};
  return impl_->fleet.Start();
}

void SimulatedTerminal::Stop() { impl_->fleet.Stop(); }

std::uint16_t SimulatedTerminal::CommandPort() const { return impl_->fleet.CommandPort(); }

std::uint16_t SimulatedTerminal::MessagePort() const { return impl_->fleet.MessagePort(); }

void SimulatedTerminal::SetCommandFault(FaultPlan plan) { impl_->fleet.SetCommandFault(impl_->host, plan); }

void SimulatedTerminal::SetCommandFault(std::uint32_t command, FaultPlan plan) {
  impl_->fleet.SetCommandFault(impl_->host, command, plan);
}

void SimulatedTerminal::SetMessageFault(FaultPlan plan) { impl_->fleet.SetMessageFault(impl_->host, plan); }

void SimulatedTerminal::SetMessageFault(std::uint32_t type, FaultPlan plan) {
  impl_->fleet.SetMessageFault(impl_->host, type, plan);
}

std::vector<Exchange> SimulatedTerminal::Exchanges() const { return impl_->fleet.Exchanges(impl_->host); }

void SimulatedTerminal::ClearExchanges() { impl_->fleet.ClearExchanges(impl_->host); }

bool SimulatedTerminal::WaitForExchanges(std::size_t count, int timeoutMs) const {
  return impl_->fleet.WaitForExchanges(impl_->host, count, timeoutMs);
}

// An empty answer from the fleet becomes a default TerminalState, which a caller cannot tell from
// a real one with the same values.
TerminalState SimulatedTerminal::State() const { return impl_->fleet.State(impl_->host).value_or(TerminalState{}); }

void SimulatedTerminal::SetState(const TerminalState& state) { impl_->fleet.SetState(impl_->host, state); }

}  // namespace sim
