// A simulated terminal on free loopback ports for one test, its log kept in memory, and one-shot raw exchanges.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "raw_client.h"
#include "simulated_terminal.h"

namespace simtest {

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { Restart(sim::TerminalOptions{}); }
  void TearDown() override {
    if (terminal) terminal->Stop();
  }

  // Stops the running terminal and starts a new one with these options on free ports.
  void Restart(sim::TerminalOptions options) {
    if (terminal) terminal->Stop();
    log.str("");
    options.commandPort = 0;
    options.messagePort = 0;
    options.log = &log;
    terminal = std::make_unique<sim::SimulatedTerminal>(options);
    const protocol::Expected<void> started = terminal->Start();
    ASSERT_TRUE(started) << started.error();
  }

  // One command on a fresh connection: header and payload out, then up to replyBytes back.
  Bytes Command(std::uint32_t code, const Bytes& payload = {}, std::size_t replyBytes = 4, int timeoutMs = 2000) {
    RawClient client;
    EXPECT_TRUE(client.Connect(terminal->CommandPort()));
    EXPECT_TRUE(client.Send(Join({CommandHeader(code, static_cast<std::uint32_t>(payload.size())), payload})));
    return client.Receive(replyBytes, timeoutMs);
  }

  // One message on a fresh connection; replyBytes 0 reads nothing.
  Bytes Message(std::u16string_view text, std::size_t replyBytes = 104, int timeoutMs = 2000) {
    RawClient client;
    EXPECT_TRUE(client.Connect(terminal->MessagePort()));
    EXPECT_TRUE(client.Send(Frame(text)));
    return replyBytes == 0 ? Bytes{} : client.Receive(replyBytes, timeoutMs);
  }

  // Waits until count exchanges have ended and returns the last one.
  sim::Exchange LastExchange(std::size_t count) {
    EXPECT_TRUE(terminal->WaitForExchanges(count, 3000));
    const std::vector<sim::Exchange> all = terminal->Exchanges();
    return all.size() >= count ? all[count - 1] : sim::Exchange{};
  }

  std::ostringstream log;
  std::unique_ptr<sim::SimulatedTerminal> terminal;
};

inline const Bytes kStatusOk = {1, 0, 0, 0};

}  // namespace simtest
