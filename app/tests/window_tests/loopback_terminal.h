// A simulated terminal of one test, on a loopback address of its own and the tool's fixed ports.
// The tool always connects to ports 34918 and 34945, so tests keep apart by address: each terminal takes
// the next address from 127.0.77.10 on, and nothing of one test can reach the terminal of another.
#pragma once

#include <string>

#include "simulated_terminal.h"

// The next unused loopback address of this test program; also good as an address where nobody listens.
std::string NextLoopbackAddress();

class LoopbackTerminal {
 public:
  // Listens on a fresh address with the plans of options (its host and ports are overwritten).
  explicit LoopbackTerminal(sim::TerminalOptions options = {});
  // For addresses that the test must spell itself (e.g. with leading zeros for the tool's field).
  LoopbackTerminal(const std::string& address, sim::TerminalOptions options);

  bool Started() const { return started_; }
  const std::string& Address() const { return address_; }
  std::wstring AddressText() const { return std::wstring(address_.begin(), address_.end()); }
  sim::SimulatedTerminal& Sim() { return *terminal_; }
  // The exchanges once at least count have ended (waits up to timeoutMs, a guard against a hang that returns
  // as soon as they have); fewer when they did not.
  std::vector<sim::Exchange> ExchangesAfter(std::size_t count, int timeoutMs = 30000);
  // True when no connection at all reached the terminal within quietMs.
  bool StaysQuiet(int quietMs = 300);

 private:
  std::string address_;
  std::unique_ptr<sim::SimulatedTerminal> terminal_;
  bool started_ = false;
};
