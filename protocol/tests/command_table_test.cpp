// Every command of the command port, alone (its one-terminal function) and in a run on the engine: the same
// hand-written bytes on the wire and the same result codes; and a single call ends by its total bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "command_catalogue.h"
#include "command_channel.h"
#include "scripted_peer.h"
#include "short_exchanges.h"
#include "terminal_ports.h"
#include "test_support.h"

using protocol::ConnectFate;
using protocol::DeviceTarget;
using protocol::DoorParams;
using protocol::ExchangeBound;
using protocol::ExchangeOutcome;
using protocol::kCommandHeaderSize;
using protocol::kResultExchangeFailed;
using protocol::kResultNoConnection;
using protocol::kResultOk;
using protocol::RunCommand;
using protocol::RunShortCommand;
using protocol::ScopedTerminalPorts;
using protocol::ShortRun;
using protocol::ShortTarget;
using protocol::TerminalCommand;
using protocol::TerminalPorts;

namespace {

using test::Bytes;
using test::Concat;
using test::Hex;
using test::Stopwatch;
using test::Zeros;

// The type-code area of a header: the code's UTF-16LE units, then zeros up to 64 bytes.
Bytes TypeArea(const char* digitAndZero) { return Concat({Hex(digitAndZero), Zeros(62)}); }

const std::uint8_t kFile[] = {0xde, 0xad, 0xbe};
const Bytes kDoor = Hex("1e000000 01000000 0a000000 00000000");  // delay 30, level high, delay 10, disabled

struct CommandCase {
  const char* name;
  TerminalCommand command;
  std::function<std::int32_t(const DeviceTarget&)> alone;
  Bytes payload;   // what a run hands the engine for the target
  Bytes expected;  // written by hand; for sync time the header only, the clock record follows
  Bytes success;   // the reply that makes it succeed
};

const CommandCase kCases[] = {
    {"verify", TerminalCommand::Verify, protocol::VerifyDevice, {},
     Concat({TypeArea("3200"), Hex("00000010 00000000")}), Hex("01000000")},
    {"set address", TerminalCommand::SetAddress,
     [](const DeviceTarget& t) { return protocol::SetDeviceAddress(t, u"0203"); }, Hex("3000 3200 3000 3300 0000"),
     Concat({TypeArea("3200"), Hex("01000010 0a000000"), Hex("3000 3200 3000 3300 0000")}), Hex("01000000")},
    {"sync time", TerminalCommand::SyncTime, protocol::SyncDeviceTime, {},
     Concat({TypeArea("3200"), Hex("02000010 10000000")}), Hex("01000000")},
    {"network table", TerminalCommand::UpgradeNetwork,
     [](const DeviceTarget& t) { return protocol::UpgradeNetworkTable(t, kFile, 3); }, Hex("deadbe"),
     Concat({TypeArea("3200"), Hex("03000010 03000000 deadbe")}), Hex("01000000")},
    {"software", TerminalCommand::UpgradeSoftware,
     [](const DeviceTarget& t) { return protocol::UpgradeSoftware(t, kFile, 3); }, Hex("deadbe"),
     Concat({TypeArea("3200"), Hex("04000010 03000000 deadbe")}), Hex("01000000")},
    {"reboot", TerminalCommand::Reboot, protocol::RebootDevice, {},
     Concat({TypeArea("3200"), Hex("05000010 00000000")}), Hex("01000000")},
    {"reset", TerminalCommand::Reset, protocol::ResetDevice, {},
     Concat({TypeArea("3200"), Hex("06000010 00000000")}), Hex("01000000")},
    {"enable FTP", TerminalCommand::EnableFtp, protocol::EnableFtp, {},
     Concat({TypeArea("3200"), Hex("07000010 00000000")}), Hex("01000000")},
    {"get door params", TerminalCommand::GetDoorParams,
     [](const DeviceTarget& t) {
       DoorParams params;
       return protocol::GetDoorParams(t, params);
     },
     {}, Concat({TypeArea("3200"), Hex("08000010 00000000")}), kDoor},
    {"set door params", TerminalCommand::SetDoorParams,
     [](const DeviceTarget& t) { return protocol::SetDoorParams(t, 1, 30, 0, 10); }, kDoor,
     Concat({TypeArea("3200"), Hex("09000010 10000000"), kDoor}), Hex("01000000")},
};

struct Exchange {
  Bytes received;
  std::int32_t code = 99;
  double seconds = 0;
};

std::size_t SentSize(const CommandCase& c) {
  return c.expected.size() + (c.command == TerminalCommand::SyncTime ? 16 : 0);
}

// One exchange with a peer that reads the request, answers reply and closes, one way or the other.
Exchange ExchangeWithPeer(const CommandCase& c, const Bytes& reply, bool alone) {
  test::ScriptedPeer peer([&](test::PeerConnection& connection) {
    connection.Read(SentSize(c), 3000);
    connection.Write(reply);
    connection.Close();
  });
  EXPECT_TRUE(peer.Listening());
  Exchange exchange;
  const DeviceTarget target = test::LoopbackTarget(u"2");
  const Stopwatch watch;
  if (alone) {
    const ScopedTerminalPorts ports(TerminalPorts{peer.Port(), test::UnusedPort()});
    exchange.code = c.alone(target);
  } else {
    ShortRun run;
    run.command = c.command;
    run.port = peer.Port();
    run.finished = [&](std::size_t, const ExchangeOutcome& outcome) { exchange.code = outcome.code; };
    RunShortCommand(run, {ShortTarget{target, c.payload}});
  }
  exchange.seconds = watch.Seconds();
  peer.Finish();
  exchange.received = peer.Received();
  return exchange;
}

TEST(CommandTable, EveryCommandSendsTheSameBytesAndGivesTheSameCodesAloneAndInARun) {
  for (const CommandCase& c : kCases) {
    for (const bool alone : {true, false}) {
      // A status word other than 1, or a reply shorter than the door record, is a failure.
      for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (alone ? ", alone" : ", in a run") + (succeeds ? "" : ", status 2"));
        const Exchange exchange = ExchangeWithPeer(c, succeeds ? c.success : Hex("02000000"), alone);
        ASSERT_EQ(exchange.received.size(), SentSize(c)) << test::ToHex(exchange.received);
        EXPECT_EQ(Bytes(exchange.received.begin(), exchange.received.begin() + c.expected.size()), c.expected)
            << test::ToHex(exchange.received);
        EXPECT_EQ(exchange.code, succeeds ? kResultOk : kResultExchangeFailed);
        if (c.command == TerminalCommand::SyncTime) {
          EXPECT_GE(exchange.seconds, 0.98) << "the clock gets a second before the reply is read";
        } else {
          EXPECT_LT(exchange.seconds, 0.9) << "no other command pauses";
        }
      }
    }
  }
}

// A single call under a total bound ends by it, whatever its own waits (3 s each, sync time's 1 s pause); a
// refused connect is the terminal's answer, not a failure on this computer.
TEST(CommandTable, ASingleCallEndsByItsBound) {
  const struct {
    const char* name;
    TerminalCommand command;
  } cases[] = {{"verify", TerminalCommand::Verify}, {"sync time", TerminalCommand::SyncTime}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reads the request and never answers.
    test::ScriptedPeer peer([](test::PeerConnection& peerSide) { peerSide.Read(kCommandHeaderSize + 16, 3000); });
    ASSERT_TRUE(peer.Listening());
    const ScopedTerminalPorts ports(TerminalPorts{peer.Port(), test::UnusedPort()});
    const Stopwatch watch;
    const ExchangeBound bound = ExchangeBound::Within(std::chrono::milliseconds(400));
    const ExchangeOutcome outcome = RunCommand(c.command, ShortTarget{test::LoopbackTarget(u"2"), {}}, bound);
    const double seconds = watch.Seconds();
    peer.Finish();
    EXPECT_EQ(outcome.code, kResultExchangeFailed);
    EXPECT_FALSE(outcome.localFailure);
    EXPECT_GE(seconds, 0.35);
    EXPECT_LE(seconds, 0.9);
  }
  const ScopedTerminalPorts ports(TerminalPorts{test::UnusedPort(), test::UnusedPort()});
  const ExchangeOutcome refused = RunCommand(TerminalCommand::Verify, ShortTarget{test::LoopbackTarget(u"2"), {}},
                                             ExchangeBound::Within(std::chrono::seconds(5)));
  EXPECT_EQ(refused.code, kResultNoConnection);
  EXPECT_FALSE(refused.localFailure);
  if (!test::kWinsock) {
    EXPECT_EQ(refused.fate, ConnectFate::Refused);
  }
}

}  // namespace
