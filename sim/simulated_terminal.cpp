// SimulatedTerminal: one TerminalCore served on two loopback ports by one Acceptor.
#include "simulated_terminal.h"

#include <mutex>

#include "acceptor.h"
#include "command_service.h"
#include "exchange_log.h"
#include "host_address.h"
#include "message_service.h"
#include "stop_signal.h"
#include "terminal_core.h"

namespace sim {

struct SimulatedTerminal::Impl {
  explicit Impl(TerminalOptions terminalOptions)
      : options(std::move(terminalOptions)), log(options.log), core(options, &log) {}

  TerminalOptions options;
  ExchangeLog log;
  TerminalCore core;
  StopSignal stop;
  std::mutex lifecycle;  // Start, Stop and the fault setters that open or close a listener
  std::unique_ptr<Acceptor> acceptor;
  std::size_t commandEntry = 0;
  std::size_t messageEntry = 0;
  std::uint16_t commandPort = 0;
  std::uint16_t messagePort = 0;
  std::string lastError;
};

SimulatedTerminal::SimulatedTerminal(TerminalOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

SimulatedTerminal::~SimulatedTerminal() { Stop(); }

bool SimulatedTerminal::Start() {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  Impl& self = *impl_;
  if (self.acceptor) return true;
  const std::optional<std::uint32_t> host = ParseDottedQuad(self.options.host);
  if (!host || !IsLoopback(*host)) {
    self.lastError = "'" + self.options.host + "' is no loopback address (127.0.0.0/8)";
    return false;
  }
  if (!net::Startup()) {
    self.lastError = "the sockets library did not start";
    return false;
  }
  self.stop.Reset();
  auto acceptor = std::make_unique<Acceptor>(self.stop);
  TerminalCore& core = self.core;
  const StopSignal& stop = self.stop;
  self.commandEntry = acceptor->Add(ToNetworkOrder(*host), self.options.commandPort,
                                    core.CommandRunFault().fault != Fault::Refuse,
                                    [&core, &stop](net::SocketHandle sock) { ServeCommandConnection(core, sock, stop); });
  self.messageEntry = acceptor->Add(ToNetworkOrder(*host), self.options.messagePort,
                                    core.MessageRunFault().fault != Fault::Refuse,
                                    [&core, &stop](net::SocketHandle sock) { ServeMessageConnection(core, sock, stop); });
  if (!acceptor->Start(self.lastError)) return false;
  self.commandPort = acceptor->Port(self.commandEntry);
  self.messagePort = acceptor->Port(self.messageEntry);
  self.acceptor = std::move(acceptor);
  return true;
}

void SimulatedTerminal::Stop() {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  if (!impl_->acceptor) return;
  impl_->stop.Raise();
  impl_->acceptor->Stop();
  impl_->acceptor.reset();
}

std::string SimulatedTerminal::LastError() const {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  return impl_->lastError;
}

std::uint16_t SimulatedTerminal::CommandPort() const {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  return impl_->commandPort;
}

std::uint16_t SimulatedTerminal::MessagePort() const {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  return impl_->messagePort;
}

void SimulatedTerminal::SetCommandFault(FaultPlan plan) {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  impl_->core.SetCommandFault(plan);
  if (impl_->acceptor && !impl_->acceptor->SetListening(impl_->commandEntry, plan.fault != Fault::Refuse)) {
    impl_->lastError = "the command port could not listen again";
  }
}

void SimulatedTerminal::SetCommandFault(std::uint32_t command, FaultPlan plan) {
  impl_->core.SetCommandFault(command, plan);
}

void SimulatedTerminal::SetMessageFault(FaultPlan plan) {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  impl_->core.SetMessageFault(plan);
  if (impl_->acceptor && !impl_->acceptor->SetListening(impl_->messageEntry, plan.fault != Fault::Refuse)) {
    impl_->lastError = "the message port could not listen again";
  }
}

void SimulatedTerminal::SetMessageFault(std::uint32_t type, FaultPlan plan) {
  impl_->core.SetMessageFault(type, plan);
}

std::vector<Exchange> SimulatedTerminal::Exchanges() const { return impl_->core.Exchanges(); }

void SimulatedTerminal::ClearExchanges() { impl_->core.ClearExchanges(); }

bool SimulatedTerminal::WaitForExchanges(std::size_t count, int timeoutMs) const {
  return impl_->core.WaitForExchanges(count, timeoutMs);
}

TerminalState SimulatedTerminal::State() const { return impl_->core.State(); }

void SimulatedTerminal::SetState(const TerminalState& state) { impl_->core.SetState(state); }

}  // namespace sim
