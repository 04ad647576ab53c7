// The simulator's limits: the connection cap, the request deadline, the address-text cap, uploads kept as
// size and CRC-32 only, and a fleet of thousands served by a fixed number of threads.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#endif

#include "command_header.h"
#include "host_address.h"
#include "ipv4_text.h"
#include "program_options.h"
#include "raw_client.h"
#include "simulated_fleet.h"
#include "terminal_fixture.h"

using protocol::CMD_SET_ADDRESS;
using protocol::CMD_UPGRADE_SOFTWARE;
using protocol::CMD_VERIFY;
using protocol::CommandHeader;
using protocol::Expected;
using protocol::kCommandHeaderSize;

namespace simtest {
namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Polls a condition a fleet reaches on its own thread, bounded.
template <typename Condition>
bool Eventually(Condition condition, int timeoutMs = 2000) {
  const Clock::time_point start = Clock::now();
  while (!condition()) {
    if (MsSince(start) > timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

sim::FleetOptions FleetOn(const std::string& hosts) {
  sim::FleetOptions options;
  options.hosts = hosts;
  options.commandPort = 0;
  options.messagePort = 0;
  return options;
}

TEST(ConnectionCap, TheConnectionBeyondTheCapWaitsUntilOneEnds) {
  sim::FleetOptions options = FleetOn("127.0.0.1");
  options.maxConnections = 2;
  sim::SimulatedFleet fleet(options);
  const Expected<void> started = fleet.Start();
  ASSERT_TRUE(started) << started.error();

  auto first = std::make_unique<RawClient>();
  RawClient second;
  ASSERT_TRUE(first->Connect(fleet.CommandPort()));
  ASSERT_TRUE(second.Connect(fleet.CommandPort()));
  ASSERT_TRUE(Eventually([&] { return fleet.OpenConnections() == 2; }));

  // The third connect completes in the listener's backlog, but nobody takes it up.
  RawClient third;
  ASSERT_TRUE(third.Connect(fleet.CommandPort()));
  ASSERT_TRUE(third.Send(CommandHeader(CMD_VERIFY, 0)));
  EXPECT_EQ(third.Receive(4, 300), Bytes{});
  EXPECT_EQ(fleet.OpenConnections(), 2u);

  first.reset();  // one ends: the listener resumes and the waiting request is served
  EXPECT_EQ(third.Receive(4, 2000), kStatusOk);
  EXPECT_EQ(fleet.PeakConnections(), 2u);
}

TEST(RequestDeadline, ATrickledHeaderIsDroppedAtTheDeadline) {
  sim::TerminalOptions options;
  options.commandPort = 0;
  options.messagePort = 0;
  options.requestDeadlineMs = 400;  // the idle limit (60 s) never runs out: a byte comes every 50 ms
  sim::SimulatedTerminal terminal(options);
  const Expected<void> started = terminal.Start();
  ASSERT_TRUE(started) << started.error();

  RawClient client;
  ASSERT_TRUE(client.Connect(terminal.CommandPort()));
  const Clock::time_point start = Clock::now();
  const Bytes header = CommandHeader(CMD_VERIFY, 0);
  bool closed = false;
  for (std::size_t i = 0; i < header.size() && !closed; ++i) {
    client.Send(Bytes{header[i]});
    closed = client.SeesClose(50);
  }
  const long long elapsed = MsSince(start);
  EXPECT_TRUE(closed) << "the whole trickled header was taken";
  EXPECT_GE(elapsed, 380);
  EXPECT_LT(elapsed, 1500);
  ASSERT_TRUE(terminal.WaitForExchanges(1, 2000));
  const sim::Exchange exchange = terminal.Exchanges().at(0);
  EXPECT_NE(exchange.error.find("header cut short after"), std::string::npos) << exchange.error;
  EXPECT_NE(exchange.error.find("deadline of 400 ms"), std::string::npos) << exchange.error;
  EXPECT_FALSE(exchange.complete);
}

// A terminal that reads nothing holds the connection until the client goes; a client that stays (or a close
// Winsock cannot see behind the unread bytes) still meets the request's deadline, the request never being whole.
TEST(RequestDeadline, ARequestLeftUnreadIsDroppedAtTheDeadline) {
  const Bytes payload = Utf16Le(u"127.0.0.9", true);
  struct Case {
    const char* name;
    bool perCode;             // false: per run, nothing read; true: after the header, the payload left unread
    std::size_t headerBytes;  // what the exchange shows as read
    const char* error;        // how the exchange's error begins
  };
  const Case cases[] = {
      {"per run", false, 0, "header cut short after 0 of 72 bytes: "},
      {"per code, after the header", true, kCommandHeaderSize, "payload of 20 bytes left unread: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::TerminalOptions options;
    options.commandPort = 0;
    options.messagePort = 0;
    options.requestDeadlineMs = 400;
    if (c.perCode) {
      options.commandFaults[CMD_SET_ADDRESS] = sim::MakeFaultPlan(sim::Fault::ReadNothing);
    } else {
      options.commandFault = sim::MakeFaultPlan(sim::Fault::ReadNothing);
    }
    sim::SimulatedTerminal terminal(options);
    const Expected<void> started = terminal.Start();
    ASSERT_TRUE(started) << started.error();

    RawClient client;
    ASSERT_TRUE(client.Connect(terminal.CommandPort()));
    const Clock::time_point start = Clock::now();
    const auto length = static_cast<std::uint32_t>(payload.size());
    ASSERT_TRUE(client.Send(Join({CommandHeader(CMD_SET_ADDRESS, length), payload})));
    Bytes reply;
    EXPECT_TRUE(client.SeesClose(2000, &reply));
    const long long elapsed = MsSince(start);
    EXPECT_TRUE(reply.empty());
    EXPECT_GE(elapsed, 350);
    EXPECT_LT(elapsed, 1500);
    ASSERT_TRUE(terminal.WaitForExchanges(1, 2000));
    const sim::Exchange exchange = terminal.Exchanges().at(0);
    EXPECT_EQ(exchange.fault, sim::Fault::ReadNothing);
    EXPECT_EQ(exchange.header.size(), c.headerBytes);
    EXPECT_EQ(exchange.payloadBytes, 0u);
    EXPECT_EQ(exchange.error, std::string(c.error) + "the request was not whole within its deadline of 400 ms");
    EXPECT_FALSE(exchange.complete);
    EXPECT_TRUE(terminal.State().addressText.empty());
  }
}

class AddressTextTest : public TerminalTest {};

TEST_F(AddressTextTest, TakesUpTo1KiBAndRefusesMoreFromTheHeaderAlone) {
  // 511 units and the terminator: exactly 1024 bytes.
  const std::u16string longest(511, u'7');
  EXPECT_EQ(Command(CMD_SET_ADDRESS, Utf16Le(longest, true)), kStatusOk);
  EXPECT_EQ(terminal->State().addressText, longest);

  // 1026 bytes announced: refused before a payload byte is read, so none needs to be sent.
  RawClient client;
  ASSERT_TRUE(client.Connect(terminal->CommandPort()));
  ASSERT_TRUE(client.Send(CommandHeader(CMD_SET_ADDRESS, 1026)));
  Bytes reply;
  EXPECT_TRUE(client.SeesClose(2000, &reply));
  EXPECT_TRUE(reply.empty());
  const sim::Exchange exchange = LastExchange(2);
  EXPECT_NE(exchange.error.find("address text of 1026 bytes beyond the limit of 1024 bytes"), std::string::npos)
      << exchange.error;
  EXPECT_EQ(terminal->State().addressText, longest);
}

// The program's own options: no upload bytes kept unless --keep-uploads, but their size and CRC-32 always.
TEST(Uploads, TheProgramKeepsOnlySizeAndCrcUnlessAskedForTheBytes) {
  const Bytes upload = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const std::uint32_t kCheckValue = 0xCBF43926u;  // CRC-32 of "123456789"
  for (const bool keep : {false, true}) {
    std::vector<std::string> args = {"--command-port", "0", "--message-port", "0"};
    if (keep) args.push_back("--keep-uploads");
    const Expected<sim::ProgramOptions> parsed = sim::ParseProgramOptions(args);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    sim::FleetOptions options = parsed->fleet;
    options.keepExchanges = true;  // to look at the exchange; the program keeps none
    sim::SimulatedFleet fleet(options);
    const Expected<void> started = fleet.Start();
    ASSERT_TRUE(started) << started.error();
    {
      RawClient client;
      ASSERT_TRUE(client.Connect(fleet.CommandPort()));
      ASSERT_TRUE(client.Send(Join({CommandHeader(CMD_UPGRADE_SOFTWARE, 9), upload})));
      EXPECT_EQ(client.Receive(4, 2000), kStatusOk);
    }
    ASSERT_TRUE(fleet.WaitForExchanges("127.0.0.1", 1, 3000));
    const sim::TerminalState state = fleet.State("127.0.0.1").value();
    EXPECT_EQ(state.softwareImageBytes, 9u) << "keep " << keep;
    EXPECT_EQ(state.softwareImageCrc32, kCheckValue) << "keep " << keep;
    EXPECT_EQ(state.softwareImage, keep ? upload : Bytes{}) << "keep " << keep;
    EXPECT_EQ(fleet.Exchanges("127.0.0.1").at(0).payload, keep ? upload : Bytes{}) << "keep " << keep;
  }
}

#ifdef __linux__
int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// Two listeners per terminal, and a client socket per request in flight: raise the soft limit as far as allowed.
std::size_t TerminalsTheFileLimitAllows(std::size_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  getrlimit(RLIMIT_NOFILE, &limit);
  const std::size_t room = limit.rlim_cur == RLIM_INFINITY ? wanted : static_cast<std::size_t>(limit.rlim_cur);
  return std::min(wanted, room > 1200 ? (room - 1000) / 3 : 0);
}

TEST(BigFleet, ThousandsOfTerminalsAnswerWithAFixedNumberOfThreads) {
  const std::size_t count = TerminalsTheFileLimitAllows(3000);
  if (count < 100) GTEST_SKIP() << "the open-file limit leaves no room for a big fleet";
  const std::uint32_t first = *sim::ParseDottedQuad("127.0.40.1");
  sim::FleetOptions options =
      FleetOn("127.0.40.1-" + protocol::FormatIPv4(first + static_cast<std::uint32_t>(count) - 1));
  options.keepExchanges = false;
  const int before = ThreadCount();
  sim::SimulatedFleet fleet(options);
  const Expected<void> started = fleet.Start();
  ASSERT_TRUE(started) << started.error();
  const int serving = ThreadCount();
  EXPECT_LE(serving - before, 2) << "the serving loop and the log writer at most";

  // A few hundred requests in flight at a time, every terminal asked once.
  const std::vector<std::string> hosts = fleet.Hosts();
  constexpr std::size_t kInFlight = 250;
  int mostThreads = serving;
  for (std::size_t from = 0; from < hosts.size(); from += kInFlight) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::size_t i = from; i < std::min(hosts.size(), from + kInFlight); ++i) {
      clients.push_back(std::make_unique<RawClient>());
      ASSERT_TRUE(clients.back()->Connect(fleet.CommandPort(), hosts[i])) << hosts[i];
      ASSERT_TRUE(clients.back()->Send(CommandHeader(CMD_VERIFY, 0))) << hosts[i];
    }
    mostThreads = std::max(mostThreads, ThreadCount());
    for (std::size_t i = 0; i < clients.size(); ++i) {
      ASSERT_EQ(clients[i]->Receive(4, 3000), kStatusOk) << hosts[from + i];
    }
  }
  EXPECT_EQ(mostThreads, serving) << "no thread per connection";
  EXPECT_TRUE(Eventually([&] { return fleet.ExchangeCount() == hosts.size(); }, 5000)) << fleet.ExchangeCount();
  EXPECT_GE(fleet.PeakConnections(), kInFlight / 2);
}
#endif

}  // namespace
}  // namespace simtest
