// SimulatedFleet: a TerminalCore per address, every listener and connection in one EventLoop, one shared log.
#include "simulated_fleet.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "command_service.h"
#include "event_loop.h"
#include "exchange_log.h"
#include "host_address.h"
#include "interface_addresses.h"
#include "ipv4_text.h"
#include "message_service.h"
#include "terminal_core.h"

using protocol::Expected;
using protocol::Failure;

namespace sim {
namespace {

constexpr int kPortAttempts = 8;
// All command listeners share one group and all message listeners the other, which keeps the two
// port numbers apart when they are picked.
constexpr int kCommandPortGroup = 0;
constexpr int kMessagePortGroup = 1;

// Replaces every fault setting and merges none, so passing a default TerminalFaults takes the
// fleet-wide faults away from a terminal and leaves its other options alone.
TerminalOptions WithFaults(const TerminalOptions& options, const TerminalFaults& faults) {
  TerminalOptions terminal = options;
  terminal.commandFault = faults.commandFault;
  terminal.commandFaults = faults.commandFaults;
  terminal.messageFault = faults.messageFault;
  terminal.messageFaults = faults.messageFaults;
  terminal.faultDraw = faults.draw;
  terminal.refusedCards = faults.refusedCards;
  return terminal;
}

}  // namespace

Expected<std::vector<std::string>> ExpandFleetHosts(const FleetOptions& options) {
  if (!options.onInterfaces) return ExpandHosts(options.hosts, kMaxFleetSize);
  // The interfaces are read only when asked for, and a failure to read them ends the expansion
  // instead of falling back to loopback alone.
  const Expected<AddressSet> own = InterfaceAddresses();
  if (!own) return Failure{own.error()};
  return ExpandHosts(options.hosts, kMaxFleetSize, &*own);
}

std::vector<bool> ChooseFaulty(std::size_t count, double fraction) {
  std::vector<bool> chosen(count, false);
  // Written as a negation so that NaN also chooses nobody.
  if (count == 0 || !(fraction > 0)) return chosen;
  // The cap keeps k at or below count, which the selection below relies on.
  const double share = std::min(fraction, 1.0);
  const auto k = static_cast<std::uint64_t>(std::llround(share * static_cast<double>(count)));
  // The quotient climbs from 0 to k in steps of at most one, so exactly k entries are chosen. For
  // count 10 and fraction 0.3, k is 3 and the quotient steps up at i = 3, 6 and 9. A fraction of
  // 0.04 rounds to k = 0, and no terminal is chosen.
  for (std::uint64_t i = 0; i < count; ++i) chosen[i] = (i + 1) * k / count > i * k / count;
  return chosen;
}

// Index i means the same terminal in terminals, isFaulty and the listener lists, and byHost leads
// from an address to it. The terminals are created in the constructor and neither added nor
// removed later, so lookups take no lock; lifecycle guards only the loop and what belongs to it.
struct SimulatedFleet::Impl {
  explicit Impl(FleetOptions fleetOptions) : options(std::move(fleetOptions)), log(options.terminal.log) {
    const Expected<std::vector<std::string>> list = ExpandFleetHosts(options);
    // A constructor cannot return an error, so the text is kept for Start to report; empty means
    // the list is good.
    hostError = list.error();
    const std::vector<std::string> hosts = list ? *list : std::vector<std::string>();
    const std::vector<bool> faulty = ChooseFaulty(hosts.size(), options.faultFraction);
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      const std::string& host = hosts[i];
      const auto own = options.faultsByHost.find(host);
      // An entry in faultsByHost makes the terminal count as faulty even if its plans ask for no
      // fault.
      const bool hasFaults = own != options.faultsByHost.end() || faulty[i];
      // The terminal's own entry goes first, then its place in the chosen share; all others have
      // the fleet's faults stripped.
      TerminalOptions terminal = own != options.faultsByHost.end() ? WithFaults(options.terminal, own->second)
                                 : faulty[i]                        ? options.terminal
                                                                    : WithFaults(options.terminal, TerminalFaults{});
      terminal.host = host;
      terminals.push_back(std::make_unique<TerminalCore>(terminal, &log, options.keepExchanges));
      isFaulty.push_back(hasFaults);
      byHost[host] = i;
    }
  }

  // Addresses are compared as text, so a different spelling of the same address is not found.
  std::optional<std::size_t> Index(const std::string& host) const {
    const auto found = byHost.find(host);
    if (found == byHost.end()) return std::nullopt;
    return found->second;
  }

  const TerminalCore* Find(const std::string& host) const {
    const std::optional<std::size_t> index = Index(host);
    return index ? terminals[*index].get() : nullptr;
  }

  Expected<void> StartOn(std::uint16_t commandPort, std::uint16_t messagePort) {
    // The new loop stays local until it has started. A failed attempt destroys it and leaves loop
    // null, so Start can try again. The listener numbers belong to one loop and are therefore
    // collected anew each time.
    auto candidate = std::make_unique<EventLoop>(options.maxConnections);
    commandListeners.clear();
    messageListeners.clear();
    for (const auto& core : terminals) {
      const std::uint32_t address = protocol::ToNetworkOrder(*ParseDottedQuad(core->Host()));
      TerminalCore* terminal = core.get();
      // A refusing terminal gets its listener too, only not listening. This keeps entry i with
      // terminal i and lets ApplyRefuse open the port later.
      commandListeners.push_back(candidate->AddListener(address, commandPort, kCommandPortGroup, terminal->CommandRunFault().fault != Fault::Refuse,
                             [terminal](net::SocketHandle sock) { return NewCommandConnection(*terminal, sock); }));
      if (!options.messagePortOpen) continue;
      messageListeners.push_back(candidate->AddListener(address, messagePort, kMessagePortGroup, terminal->MessageRunFault().fault != Fault::Refuse,
                             [terminal](net::SocketHandle sock) { return NewMessageConnection(*terminal, sock); }));
    }
    const Expected<void> started = candidate->Start();
    if (!started) return started;
    // Asked only after the start, because a port given as 0 has no number before it is bound. The
    // first listener speaks for all, as they share the port.
    boundCommandPort = candidate->Port(commandListeners.front());
    boundMessagePort = messageListeners.empty() ? 0 : candidate->Port(messageListeners.front());
    loop = std::move(candidate);
    return {};
  }

  // Opens or closes a listener as a per-run Refuse asks.
  Expected<void> ApplyRefuse(const std::vector<std::size_t>& listeners, std::size_t terminal, const FaultPlan& plan) {
    std::lock_guard<std::mutex> lock(lifecycle);
    // With no loop there is nothing to change: the setter has already stored the plan in the
    // terminal, and StartOn reads it from there. An empty list, as when the message port is not
    // open, also counts as success.
    if (!loop || terminal >= listeners.size()) return {};
    const std::size_t listener = listeners[terminal];
    if (loop->SetListening(listener, plan.fault != Fault::Refuse)) return {};
    return Failure{"a port could not listen again"};
  }

  // The terminal at host, or why there is none.
  Expected<std::size_t> Terminal(const std::string& host) const {
    const std::optional<std::size_t> index = Index(host);
    if (!index) return Failure{"'" + host + "' is no terminal of the fleet"};
    return *index;
  }

  FleetOptions options;
  // Declared before terminals, which are given its address, so it is destroyed after them.
  ExchangeLog log;
  std::string hostError;
  std::vector<std::unique_ptr<TerminalCore>> terminals;
  std::vector<bool> isFaulty;
  std::map<std::string, std::size_t> byHost;
  mutable std::mutex lifecycle;  // Start, Stop and the listener changes of the fault setters
  // Null while the fleet is not running. Its listeners hold plain pointers to the terminals, so it
  // is declared after them and destroyed first.
  std::unique_ptr<EventLoop> loop;
  std::vector<std::size_t> commandListeners;  // the loop's listener of terminal i's command port
  std::vector<std::size_t> messageListeners;  // and of its message port, when it has one
  std::uint16_t boundCommandPort = 0;
  std::uint16_t boundMessagePort = 0;
};

SimulatedFleet::SimulatedFleet(FleetOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Connections use the terminals and the log, so the loop has to end before Impl is taken apart.
SimulatedFleet::~SimulatedFleet() { Stop(); }

Expected<void> SimulatedFleet::Start() {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  Impl& self = *impl_;
  // Starting a running fleet succeeds and changes nothing.
  if (self.loop) return {};
  if (!self.hostError.empty()) return Failure{self.hostError};
  if (!net::Startup()) return Failure{"the sockets library did not start"};
  // Port 0: the first address picks a free port and every other address takes the same; should it be taken on
  // one of them, the fleet tries again on a new one.
  const bool picks = self.options.commandPort == 0 || self.options.messagePort == 0;
  // Begins as a failure so that the loop below makes its first attempt.
  Expected<void> started = Failure{"no attempt made"};
  // With both ports fixed, a second attempt would only ask for the same ports, so there is one; a
  // single 0 is enough for all the attempts.
  for (int attempt = 0; attempt < (picks ? kPortAttempts : 1) && !started; ++attempt) {
    started = self.StartOn(self.options.commandPort, self.options.messagePort);
  }
  return started;
}

void SimulatedFleet::Stop() {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  if (!impl_->loop) return;
  // Waits for the loop's threads with lifecycle held, so code running on them must not call a
  // method that takes this lock.
  impl_->loop->Stop();
  // Dropping the loop lets a later Start build a fresh one. The bound port numbers keep their last
  // values.
  impl_->loop.reset();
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
  const std::optional<std::size_t> index = impl_->Index(host);
  return index && impl_->isFaulty[*index];
}

std::optional<TerminalState> SimulatedFleet::State(const std::string& host) const {
  const TerminalCore* core = impl_->Find(host);
  if (core == nullptr) return std::nullopt;
  return core->State();
}

bool SimulatedFleet::SetState(const std::string& host, const TerminalState& state) {
  const std::optional<std::size_t> index = impl_->Index(host);
  if (!index) return false;
  impl_->terminals[*index]->SetState(state);
  return true;
}

std::vector<Exchange> SimulatedFleet::Exchanges(const std::string& host) const {
  const TerminalCore* core = impl_->Find(host);
  return core == nullptr ? std::vector<Exchange>{} : core->Exchanges();
}

bool SimulatedFleet::WaitForExchanges(const std::string& host, std::size_t count, int timeoutMs) const {
  const TerminalCore* core = impl_->Find(host);
  // False means either an unknown address or a wait that ran out. lifecycle is not held, so Stop
  // can run meanwhile.
  return core != nullptr && core->WaitForExchanges(count, timeoutMs);
}

std::size_t SimulatedFleet::ExchangeCount() const {
  // The terminals are counted one after another, so while exchanges are still ending the sum is no
  // snapshot of one moment.
  std::size_t count = 0;
  for (const auto& core : impl_->terminals) count += core->ExchangeCount();
  return count;
}

void SimulatedFleet::ClearExchanges(const std::string& host) {
  const std::optional<std::size_t> index = impl_->Index(host);
  if (index) impl_->terminals[*index]->ClearExchanges();
}

Expected<void> SimulatedFleet::SetCommandFault(const std::string& host, const FaultPlan& plan) {
  const Expected<std::size_t> index = impl_->Terminal(host);
  if (!index) return Failure{index.error()};
  // The plan is stored before the listener changes, so it stays in force even when the port cannot
  // be opened again and the call fails.
  impl_->terminals[*index]->SetCommandFault(plan);
  return impl_->ApplyRefuse(impl_->commandListeners, *index, plan);
}

Expected<void> SimulatedFleet::SetCommandFault(const std::string& host, std::uint32_t command, const FaultPlan& plan) {
  const Expected<std::size_t> index = impl_->Terminal(host);
  if (!index) return Failure{index.error()};
  // One listener serves all commands of a terminal, so a plan for a single command leaves it as it
  // is.
  impl_->terminals[*index]->SetCommandFault(command, plan);
  return {};
}

Expected<void> SimulatedFleet::SetMessageFault(const std::string& host, const FaultPlan& plan) {
  const Expected<std::size_t> index = impl_->Terminal(host);
  if (!index) return Failure{index.error()};
  impl_->terminals[*index]->SetMessageFault(plan);
  // The plan is stored even when the fleet has no message port; ApplyRefuse then finds no listener
  // and reports success.
  return impl_->ApplyRefuse(impl_->messageListeners, *index, plan);
}

Expected<void> SimulatedFleet::SetMessageFault(const std::string& host, std::uint32_t type, const FaultPlan& plan) {
  const Expected<std::size_t> index = impl_->Terminal(host);
  if (!index) return Failure{index.error()};
  impl_->terminals[*index]->SetMessageFault(type, plan);
  return {};
}

std::size_t SimulatedFleet::OpenConnections() const {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  return impl_->loop ? impl_->loop->OpenConnections() : 0;
}

// The peak belongs to the loop, so it reads 0 after Stop and starts anew with the next Start.
std::size_t SimulatedFleet::PeakConnections() const {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  return impl_->loop ? impl_->loop->PeakConnections() : 0;
}

// The log belongs to the fleet and not to the loop, so this count carries on across Stop and
// Start.
std::uint64_t SimulatedFleet::DroppedLogLines() const { return impl_->log.DroppedLines(); }

}  // namespace sim
