// SimulatedFleet: a TerminalCore per address, all listeners in one Acceptor, one shared exchange log.
#include "simulated_fleet.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "acceptor.h"
#include "command_service.h"
#include "exchange_log.h"
#include "host_address.h"
#include "message_service.h"
#include "stop_signal.h"
#include "terminal_core.h"

namespace sim {
namespace {

constexpr int kFreePortAttempts = 8;

TerminalOptions HealthyCopy(const TerminalOptions& options) {
  TerminalOptions healthy = options;
  healthy.commandFault = FaultPlan{};
  healthy.commandFaults.clear();
  healthy.messageFault = FaultPlan{};
  healthy.messageFaults.clear();
  return healthy;
}

// A port that is free on the first address (the others are then almost surely free too).
std::uint16_t ProbeFreePort(std::uint32_t networkAddress) {
  const net::SocketHandle probe = net::Listen(networkAddress, 0, 1);
  if (probe == net::kInvalidSocket) return 0;
  const std::uint16_t port = net::LocalPort(probe);
  net::Close(probe);
  return port;
}

}  // namespace

std::vector<bool> ChooseFaulty(std::size_t count, double fraction) {
  std::vector<bool> chosen(count, false);
  if (count == 0 || !(fraction > 0)) return chosen;
  const double share = std::min(fraction, 1.0);
  const auto k = static_cast<std::uint64_t>(std::llround(share * static_cast<double>(count)));
  for (std::uint64_t i = 0; i < count; ++i) chosen[i] = (i + 1) * k / count > i * k / count;
  return chosen;
}

struct SimulatedFleet::Impl {
  explicit Impl(FleetOptions fleetOptions) : options(std::move(fleetOptions)), log(options.terminal.log) {
    const HostList list = ExpandHosts(options.hosts, kMaxFleetSize);
    hostError = list.error;
    const std::vector<bool> faulty = ChooseFaulty(list.hosts.size(), options.faultFraction);
    for (std::size_t i = 0; i < list.hosts.size(); ++i) {
      TerminalOptions terminal = faulty[i] ? options.terminal : HealthyCopy(options.terminal);
      terminal.host = list.hosts[i];
      terminals.push_back(std::make_unique<TerminalCore>(terminal, &log, options.keepExchanges));
      isFaulty.push_back(faulty[i]);
      byHost[list.hosts[i]] = i;
    }
  }

  const TerminalCore* Find(const std::string& host) const {
    const auto found = byHost.find(host);
    return found == byHost.end() ? nullptr : terminals[found->second].get();
  }

  bool StartOn(std::uint16_t commandPort, std::uint16_t messagePort) {
    auto candidate = std::make_unique<Acceptor>(stop);
    for (const auto& core : terminals) {
      const std::uint32_t address = ToNetworkOrder(*ParseDottedQuad(core->Host()));
      TerminalCore* terminal = core.get();
      const StopSignal* signal = &stop;
      candidate->Add(address, commandPort, terminal->CommandRunFault().fault != Fault::Refuse,
                     [terminal, signal](net::SocketHandle sock) { ServeCommandConnection(*terminal, sock, *signal); });
      candidate->Add(address, messagePort, terminal->MessageRunFault().fault != Fault::Refuse,
                     [terminal, signal](net::SocketHandle sock) { ServeMessageConnection(*terminal, sock, *signal); });
    }
    if (!candidate->Start(lastError)) return false;
    boundCommandPort = candidate->Port(0);
    boundMessagePort = candidate->Port(1);
    acceptor = std::move(candidate);
    return true;
  }

  FleetOptions options;
  ExchangeLog log;
  std::string hostError;
  std::vector<std::unique_ptr<TerminalCore>> terminals;
  std::vector<bool> isFaulty;
  std::map<std::string, std::size_t> byHost;
  StopSignal stop;
  mutable std::mutex lifecycle;
  std::unique_ptr<Acceptor> acceptor;
  std::uint16_t boundCommandPort = 0;
  std::uint16_t boundMessagePort = 0;
  std::string lastError;
};

SimulatedFleet::SimulatedFleet(FleetOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

SimulatedFleet::~SimulatedFleet() { Stop(); }

bool SimulatedFleet::Start() {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  Impl& self = *impl_;
  if (self.acceptor) return true;
  if (!self.hostError.empty()) {
    self.lastError = self.hostError;
    return false;
  }
  if (!net::Startup()) {
    self.lastError = "the sockets library did not start";
    return false;
  }
  self.stop.Reset();
  const std::uint32_t first = ToNetworkOrder(*ParseDottedQuad(self.terminals.front()->Host()));
  const bool pickPorts = self.options.commandPort == 0 || self.options.messagePort == 0;
  // With port 0 every address must get the same port; a port that happens to be taken elsewhere is retried.
  for (int attempt = 0; attempt < (pickPorts ? kFreePortAttempts : 1); ++attempt) {
    const std::uint16_t commandPort = self.options.commandPort != 0 ? self.options.commandPort : ProbeFreePort(first);
    const std::uint16_t messagePort = self.options.messagePort != 0 ? self.options.messagePort : ProbeFreePort(first);
    if (commandPort == 0 || messagePort == 0 || commandPort == messagePort) continue;
    if (self.StartOn(commandPort, messagePort)) return true;
  }
  return false;
}

void SimulatedFleet::Stop() {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  if (!impl_->acceptor) return;
  impl_->stop.Raise();
  impl_->acceptor->Stop();
  impl_->acceptor.reset();
}

std::string SimulatedFleet::LastError() const {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  return impl_->lastError;
}

std::uint16_t SimulatedFleet::CommandPort() const {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  return impl_->boundCommandPort;
}

std::uint16_t SimulatedFleet::MessagePort() const {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  return impl_->boundMessagePort;
}

std::vector<std::string> SimulatedFleet::Hosts() const {
  std::vector<std::string> hosts;
  for (const auto& core : impl_->terminals) hosts.push_back(core->Host());
  return hosts;
}

std::vector<std::string> SimulatedFleet::FaultyHosts() const {
  std::vector<std::string> hosts;
  for (std::size_t i = 0; i < impl_->terminals.size(); ++i) {
    if (impl_->isFaulty[i]) hosts.push_back(impl_->terminals[i]->Host());
  }
  return hosts;
}

bool SimulatedFleet::IsFaulty(const std::string& host) const {
  const auto found = impl_->byHost.find(host);
  return found != impl_->byHost.end() && impl_->isFaulty[found->second];
}

std::optional<TerminalState> SimulatedFleet::State(const std::string& host) const {
  const TerminalCore* core = impl_->Find(host);
  if (core == nullptr) return std::nullopt;
  return core->State();
}

bool SimulatedFleet::SetState(const std::string& host, const TerminalState& state) {
  const auto found = impl_->byHost.find(host);
  if (found == impl_->byHost.end()) return false;
  impl_->terminals[found->second]->SetState(state);
  return true;
}

std::vector<Exchange> SimulatedFleet::Exchanges(const std::string& host) const {
  const TerminalCore* core = impl_->Find(host);
  return core == nullptr ? std::vector<Exchange>{} : core->Exchanges();
}

bool SimulatedFleet::WaitForExchanges(const std::string& host, std::size_t count, int timeoutMs) const {
  const TerminalCore* core = impl_->Find(host);
  return core != nullptr && core->WaitForExchanges(count, timeoutMs);
}

std::size_t SimulatedFleet::ExchangeCount() const {
  std::size_t count = 0;
  for (const auto& core : impl_->terminals) count += core->ExchangeCount();
  return count;
}

}  // namespace sim
