// A simulated terminal on loopback ports picked by the system, started for each test and pointed at by
// the protocol's terminal ports.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "simulated_terminal.h"
#include "terminal_ports.h"

namespace test {

class SimulatedTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::TerminalOptions options;
    options.commandPort = 0;
    options.messagePort = 0;
    terminal_ = std::make_unique<sim::SimulatedTerminal>(options);
    ASSERT_TRUE(terminal_->Start());
    protocol::SetTerminalPorts({terminal_->CommandPort(), terminal_->MessagePort()});
  }

  void TearDown() override {
    terminal_->Stop();
    protocol::SetTerminalPorts(protocol::TerminalPorts{});
  }

  sim::SimulatedTerminal& Terminal() { return *terminal_; }

  // The one exchange of the test, once the terminal has seen it end.
  sim::Exchange OnlyExchange(int waitMs = 5000) {
    EXPECT_TRUE(terminal_->WaitForExchanges(1, waitMs));
    const std::vector<sim::Exchange> exchanges = terminal_->Exchanges();
    EXPECT_EQ(exchanges.size(), 1u);
    return exchanges.empty() ? sim::Exchange{} : exchanges.back();
  }

  // The terminal has seen the connection end shortly after the operation returned.
  bool ConnectionEnded(std::size_t count = 1) { return terminal_->WaitForExchanges(count, 2000); }

 private:
  std::unique_ptr<sim::SimulatedTerminal> terminal_;
};

}  // namespace test
