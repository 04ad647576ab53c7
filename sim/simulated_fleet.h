// A fleet of simulated terminals for whole buildings: one terminal on every address of a host list (loopback),
// the same two ports on each, every terminal with its own state, and faults given to a chosen share of them.
// One acceptor thread serves all listeners, so a thousand terminals do not need two thousand threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expected.h"
#include "simulated_terminal.h"
#include "terminal_ports.h"

namespace sim {

inline constexpr std::size_t kDefaultMaxConnections = 16384;

struct FleetOptions {
  // Addresses and inclusive ranges "first-last", separated by commas, in 127.0.0.0/8 (see ExpandHosts).
  std::string hosts = "127.0.1.1-127.0.1.10";
  // Also the addresses assigned to an interface of this process's network namespace (Linux): a fleet on a
  // real link that other namespaces reach through ARP. Any other address is still refused.
  bool onInterfaces = false;
  std::uint16_t commandPort = protocol::kCommandPort;  // the same on every address; 0 picks one port free on all of them
  std::uint16_t messagePort = protocol::kMessagePort;
  // False: no message port at all, one listener per terminal (command-port benchmarks of huge fleets).
  bool messagePortOpen = true;
  // Settings of every terminal. Its fault plans go to the chosen terminals only; host and ports are not used.
  TerminalOptions terminal;
  // Share of the terminals that get the fault plans, 0 to 1; see ChooseFaulty.
  double faultFraction = 1.0;
  // Fault plans of single terminals by address; they replace what faultFraction gave those terminals.
  std::map<std::string, TerminalFaults> faultsByHost;
  // False: exchanges are only logged, not kept (a long-running program would grow without end).
  bool keepExchanges = true;
  // Connections open at once on all terminals together; at the cap the listeners pause until one ends.
  std::size_t maxConnections = kDefaultMaxConnections;
};

inline constexpr std::size_t kMaxFleetSize = 65536;

// Which of count terminals get the faults: round(count × fraction) of them, spread evenly and always the
// same ones: terminal i (from 0) is chosen when floor((i + 1) × k / count) > floor(i × k / count) for k
// chosen terminals. With 0.1 that is every tenth: the 10th, 20th, … address of the range.
std::vector<bool> ChooseFaulty(std::size_t count, double fraction);

// The addresses of options.hosts that the fleet would listen on, or why it cannot.
protocol::Expected<std::vector<std::string>> ExpandFleetHosts(const FleetOptions& options);

class SimulatedFleet {
 public:
  explicit SimulatedFleet(FleetOptions options);
  ~SimulatedFleet();  // stops
  SimulatedFleet(const SimulatedFleet&) = delete;
  SimulatedFleet& operator=(const SimulatedFleet&) = delete;

  // Binds every listener and starts serving; fails when the hosts are bad or a port could not be bound.
  protocol::Expected<void> Start();
  void Stop();  // ends every connection and joins every thread; safe to call twice

  std::uint16_t CommandPort() const;  // the bound ports, the same on every address (after Start)
  std::uint16_t MessagePort() const;  // 0 when the message port is not open

  std::vector<std::string> Hosts() const;        // every terminal's address, in the order of the host list
  std::vector<std::string> FaultyHosts() const;  // those that got the fault plans
  bool IsFaulty(const std::string& host) const;

  // Per terminal, by address; nothing (or false, or empty) for an address outside the fleet.
  std::optional<TerminalState> State(const std::string& host) const;
  bool SetState(const std::string& host, const TerminalState& state);
  std::vector<Exchange> Exchanges(const std::string& host) const;
  bool WaitForExchanges(const std::string& host, std::size_t count, int timeoutMs) const;
  std::size_t ExchangeCount() const;  // exchanges ended on all terminals together
  void ClearExchanges(const std::string& host);

  // A terminal's fault plans, changed between exchanges. A per-run Refuse closes the port's listener before the
  // setter returns; another plan opens it again on the same port. Fails for an address outside the fleet, or
  // when the listener could not be opened again.
  protocol::Expected<void> SetCommandFault(const std::string& host, const FaultPlan& plan);
  protocol::Expected<void> SetCommandFault(const std::string& host, std::uint32_t command, const FaultPlan& plan);
  protocol::Expected<void> SetMessageFault(const std::string& host, const FaultPlan& plan);
  protocol::Expected<void> SetMessageFault(const std::string& host, std::uint32_t type, const FaultPlan& plan);

  // Connections open now, and the most open at once since Start.
  std::size_t OpenConnections() const;
  std::size_t PeakConnections() const;
  std::uint64_t DroppedLogLines() const;  // lines the log could not keep up with

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
