// Simulated terminals of the window tests.
#include "loopback_terminal.h"

#include <atomic>

namespace {

// The tool has no options: it always calls these two ports.
constexpr std::uint16_t kToolCommandPort = 34918;
constexpr std::uint16_t kToolMessagePort = 34945;

// Shared by the whole test program, so each call takes a number of its own, even from two threads
// at once.
std::atomic<int> addressesHandedOut{0};

}  // namespace

std::string NextLoopbackAddress() {
  const int n = addressesHandedOut++;
  return "127.0." + std::to_string(77 + n / 200) + "." + std::to_string(10 + n % 200);
}

LoopbackTerminal::LoopbackTerminal(sim::TerminalOptions options) : LoopbackTerminal(NextLoopbackAddress(), options) {}

LoopbackTerminal::LoopbackTerminal(const std::string& address, sim::TerminalOptions options) : address_(address) {
  // options is a copy, so the caller's own object keeps its host and ports.
  options.host = address;
  options.commandPort = kToolCommandPort;
  options.messagePort = kToolMessagePort;
  terminal_ = std::make_unique<sim::SimulatedTerminal>(options);
  started_ = terminal_->Start().ok();
}

std::vector<sim::Exchange> LoopbackTerminal::ExchangesAfter(std::size_t count, int timeoutMs) {
  terminal_->WaitForExchanges(count, timeoutMs);
  return terminal_->Exchanges();
}

bool LoopbackTerminal::StaysQuiet(int quietMs) {
  // The second look catches an exchange that ends just after the wait gave up.
  return !terminal_->WaitForExchanges(1, quietMs) && terminal_->Exchanges().empty();
}
