// Fleets: every address of a loopback range answers as a terminal of its own, and the chosen share misbehaves.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "command_header.h"
#include "raw_client.h"
#include "simulated_fleet.h"

using protocol::CMD_GET_DOOR_PARAMS;
using protocol::CMD_SET_ADDRESS;
using protocol::CMD_VERIFY;
using protocol::CommandHeader;
using protocol::DoorParams;
using protocol::Expected;

namespace simtest {
namespace {

// Runs whole fleets of simulated terminals on loopback addresses and checks which ones misbehave
// and that they stay independent. ChooseFaulty is tested alone first; FleetTest then starts a
// fleet with a given share of faulty hosts, talks to single addresses through RawClient, and reads
// exchanges and state back by host. The last tests expect Start to fail with a reason for hosts it
// must not serve. This constant is the normal answer to a command, the value 1 in little-endian
// order.
const Bytes kStatusOk = {1, 0, 0, 0};

struct Choice {
  std::size_t count;
  double fraction;
  std::vector<std::size_t> chosen;
};

TEST(ChooseFaulty, SpreadsTheChosenShareEvenly) {
  // The chosen hosts close equal blocks: 8 at 0.25 gives two blocks of four, so indexes 3 and 7.
  // Half a host rounds up, as 3 at 0.5 picks two, and a fraction above 1 such as 7.0 picks
  // everyone.
  const Choice choices[] = {
      {10, 0.1, {9}}, {10, 0.0, {}}, {4, 1.0, {0, 1, 2, 3}}, {3, 0.5, {1, 2}}, {8, 0.25, {3, 7}}, {0, 0.5, {}},
      {5, 7.0, {0, 1, 2, 3, 4}},
  };
  for (const Choice& choice : choices) {
    const std::vector<bool> faulty = sim::ChooseFaulty(choice.count, choice.fraction);
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < faulty.size(); ++i) {
      if (faulty[i]) chosen.push_back(i);
    }
    EXPECT_EQ(chosen, choice.chosen) << choice.count << " × " << choice.fraction;
  }
  // 0.1 has no exact binary form, so a running sum of it could drift over a long fleet. All 1000
  // positions are compared for that reason, not just the total.
  const std::vector<bool> thousand = sim::ChooseFaulty(1000, 0.1);
  std::size_t count = 0;
  for (std::size_t i = 0; i < thousand.size(); ++i) {
    EXPECT_EQ(thousand[i], i % 10 == 9) << i;
    count += thousand[i] ? 1 : 0;
  }
  EXPECT_EQ(count, 100u);
}

class FleetTest : public ::testing::Test {
 protected:
  void StartFleet(const std::string& hosts, double fraction, sim::FaultPlan plan) {
    sim::FleetOptions options;
    options.hosts = hosts;
    // Port 0 lets the system pick a free port. The fleet reports a single number for each kind of
    // port, which the tests use with every host.
    options.commandPort = 0;
    options.messagePort = 0;
    options.faultFraction = fraction;
    options.terminal.commandFault = plan;
    options.terminal.messageFault = plan;
    options.terminal.log = &log;
    fleet = std::make_unique<sim::SimulatedFleet>(options);
    const Expected<void> started = fleet->Start();
    ASSERT_TRUE(started) << started.error();
  }

  // Members are destroyed in reverse order, so the log has to stay declared before the fleet,
  // whose terminals hold a pointer to it.
  std::ostringstream log;
  std::unique_ptr<sim::SimulatedFleet> fleet;
};

TEST_F(FleetTest, EveryAddressAnswersAndTheChosenShareStaysSilent) {
  sim::FaultPlan silent;
  silent.fault = sim::Fault::Silent;
  // A quarter of 20 hosts is five, one at the end of each block of four: .4, .8, .12, .16 and .20.
  StartFleet("127.0.9.1-127.0.9.20", 0.25, silent);
  const std::vector<std::string> hosts = fleet->Hosts();
  ASSERT_EQ(hosts.size(), 20u);
  EXPECT_EQ(hosts.front(), "127.0.9.1");
  EXPECT_EQ(hosts.back(), "127.0.9.20");
  const std::vector<std::string> faulty = {"127.0.9.4", "127.0.9.8", "127.0.9.12", "127.0.9.16", "127.0.9.20"};
  EXPECT_EQ(fleet->FaultyHosts(), faulty);

  // All requests go out first, so the silent terminals cost one wait in all, not one each.
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const std::string& host : hosts) {
    clients.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(clients.back()->Connect(fleet->CommandPort(), host)) << host;
    ASSERT_TRUE(clients.back()->Send(CommandHeader(CMD_VERIFY, 0))) << host;
  }
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const Bytes reply = clients[i]->Receive(4, fleet->IsFaulty(hosts[i]) ? 50 : 2000);
    EXPECT_EQ(reply, fleet->IsFaulty(hosts[i]) ? Bytes{} : kStatusOk) << hosts[i];
  }
  // Destroying the clients closes their connections. The silent terminals would otherwise keep
  // theirs open, with no finished exchange to wait for.
  clients.clear();
  for (const std::string& host : hosts) {
    ASSERT_TRUE(fleet->WaitForExchanges(host, 1, 3000)) << host;
    const std::vector<sim::Exchange> exchanges = fleet->Exchanges(host);
    ASSERT_EQ(exchanges.size(), 1u) << host;
    EXPECT_EQ(exchanges[0].host, host);
    EXPECT_EQ(exchanges[0].fault, fleet->IsFaulty(host) ? sim::Fault::Silent : sim::Fault::None);
  }
  EXPECT_EQ(fleet->ExchangeCount(), 20u);
  EXPECT_NE(log.str().find("\"host\":\"127.0.9.20\""), std::string::npos);
}

TEST_F(FleetTest, EachTerminalKeepsItsOwnState) {
  StartFleet("127.0.9.31-127.0.9.33", 0.0, sim::FaultPlan{});
  {
    RawClient client;
    ASSERT_TRUE(client.Connect(fleet->CommandPort(), "127.0.9.32"));
    // Two UTF-16 units and the terminator take 6 bytes, the length given in the header.
    ASSERT_TRUE(client.Send(Join({CommandHeader(CMD_SET_ADDRESS, 6), Utf16Le(u"32", true)})));
    EXPECT_EQ(client.Receive(4, 2000), kStatusOk);
  }
  {
    RawClient client;
    ASSERT_TRUE(client.Connect(fleet->MessagePort(), "127.0.9.33"));
    ASSERT_TRUE(client.Send(Frame(AddCardText(u"33"))));
    EXPECT_EQ(client.Receive(104, 2000).size(), 104u);
  }
  ASSERT_TRUE(fleet->WaitForExchanges("127.0.9.33", 1, 3000));
  EXPECT_EQ(fleet->State("127.0.9.32")->addressText, u"32");
  EXPECT_EQ(fleet->State("127.0.9.31")->addressText, u"");
  EXPECT_EQ(fleet->State("127.0.9.33")->cards.count(u"33"), 1u);
  EXPECT_TRUE(fleet->State("127.0.9.32")->cards.empty());
  // State returns an optional, and an address outside the fleet's range yields no value.
  EXPECT_FALSE(fleet->State("127.0.9.99").has_value());
  EXPECT_TRUE(fleet->Exchanges("127.0.9.31").empty());

  sim::TerminalState state;
  state.door = DoorParams{1, 0, 2, 1};
  EXPECT_TRUE(fleet->SetState("127.0.9.31", state));
  EXPECT_FALSE(fleet->SetState("127.0.0.1", state));
  RawClient client;
  ASSERT_TRUE(client.Connect(fleet->CommandPort(), "127.0.9.31"));
  ASSERT_TRUE(client.Send(CommandHeader(CMD_GET_DOOR_PARAMS, 0)));
  EXPECT_EQ(client.Receive(16, 2000), Join({Le32(1), Le32(0), Le32(2), Le32(1)}));
}

TEST_F(FleetTest, RefusingTerminalsDoNotListen) {
  sim::FaultPlan refuse;
  refuse.fault = sim::Fault::Refuse;
  // Half of four hosts is two, so .42 and .44 refuse, and a connect must succeed on the other two.
  StartFleet("127.0.9.41-127.0.9.44", 0.5, refuse);
  for (const std::string& host : fleet->Hosts()) {
    RawClient client;
    EXPECT_EQ(client.Connect(fleet->MessagePort(), host, 500), !fleet->IsFaulty(host)) << host;
  }
}

TEST(Fleet, RefusesBadHostRanges) {
  for (const char* hosts : {"10.0.0.1-10.0.0.5", "127.0.0.9-127.0.0.1", "127.0.0.1-192.168.1.2", "127.0.0.256",
                            "localhost", "127.0.0.01", ""}) {
    sim::FleetOptions options;
    options.hosts = hosts;
    options.commandPort = 0;
    options.messagePort = 0;
    sim::SimulatedFleet fleet(options);
    const Expected<void> started = fleet.Start();
    EXPECT_FALSE(started) << hosts;
    EXPECT_FALSE(started.error().empty()) << hosts;
  }
}

TEST(Terminal, RefusesANonLoopbackHost) {
  for (const char* host : {"192.168.1.2", "0.0.0.0", "127.1", "::1"}) {
    sim::TerminalOptions options;
    options.host = host;
    options.commandPort = 0;
    options.messagePort = 0;
    sim::SimulatedTerminal terminal(options);
    const Expected<void> started = terminal.Start();
    EXPECT_FALSE(started) << host;
    EXPECT_NE(started.error().find("loopback"), std::string::npos) << host;
  }
}

}  // namespace
}  // namespace simtest
