// The exchange procedure of the command port against the simulated terminal: the header on the wire,
// the status word, every result code, the 3-second waits, and sockets released on every path.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "command_catalogue.h"
#include "command_channel.h"
#include "scripted_peer.h"
#include "sim_fixture.h"
#include "test_support.h"

using protocol::CMD_ENABLE_FTP;
using protocol::CMD_REBOOT;
using protocol::CMD_RESET;
using protocol::CMD_VERIFY;
using protocol::DeviceTarget;
using protocol::DoorParams;
using protocol::EnableFtp;
using protocol::GetDoorParams;
using protocol::kResultExchangeFailed;
using protocol::kResultNoConnection;
using protocol::kResultOk;
using protocol::RebootDevice;
using protocol::ResetDevice;
using protocol::SetDeviceAddress;
using protocol::SetDoorParams;
using protocol::SetTerminalPorts;
using protocol::SyncDeviceTime;
using protocol::TerminalPorts;
using protocol::UpgradeNetworkTable;
using protocol::UpgradeSoftware;
using protocol::VerifyDevice;

namespace {

using test::Bytes;
using test::Concat;
using test::Hex;
using test::Stopwatch;
using test::Zeros;

using CommandTest = test::SimulatedTerminalTest;

// Rows for the commands that carry no payload and are answered by a status word alone, so each can
// be run with nothing but a target. The code is held twice, as number and as hand-written bytes,
// so that an encoding error cannot hide behind a terminal that decodes it the same way.
struct StatusCommand {
  const char* name;
  std::int32_t (*run)(const DeviceTarget&);
  std::uint32_t code;
  const char* codeBytes;  // the command word as it must appear on the wire
};

// The command word goes out little-endian: "05 00 00 10" is 0x10000005, so the low byte tells the
// commands apart and the 0x10 comes last.
const StatusCommand kStatusCommands[] = {
    {"verify", VerifyDevice, CMD_VERIFY, "00 00 00 10"},
    {"reboot", RebootDevice, CMD_REBOOT, "05 00 00 10"},
    {"reset", ResetDevice, CMD_RESET, "06 00 00 10"},
    {"enable FTP", EnableFtp, CMD_ENABLE_FTP, "07 00 00 10"},
};

// The code unit is given as bytes because the test pads it itself: 2 bytes here plus 62 zeros make
// the 64-byte area.
struct TypeCodeBytes {
  std::u16string_view typeCode;
  const char* bytes;  // its UTF-16LE unit, then the terminator and zero fill make up the 64-byte area
};

const TypeCodeBytes kTypeCodes[] = {
    {u"1", "31 00"}, {u"2", "32 00"}, {u"3", "33 00"}, {u"6", "36 00"}, {u"7", "37 00"},
};

TEST_F(CommandTest, VerifyHeaderBytesOnTheWire) {
  EXPECT_EQ(VerifyDevice(test::LoopbackTarget(u"1")), kResultOk);
  const sim::Exchange exchange = OnlyExchange();
  // Type area 4 + 60 bytes, command word 4, length word 4: 72 in all. The length is zero and no
  // payload may follow.
  EXPECT_EQ(exchange.header, Concat({Hex("31 00 00 00"), Zeros(60), Hex("00 00 00 10 00 00 00 00")}))
      << test::ToHex(exchange.header);
  EXPECT_TRUE(exchange.payload.empty());
  EXPECT_TRUE(exchange.complete);
}

TEST_F(CommandTest, StatusCommandsForEveryDeviceType) {
  int exchanges = 0;
  for (const StatusCommand& command : kStatusCommands) {
    for (const TypeCodeBytes& type : kTypeCodes) {
      SCOPED_TRACE(std::string(command.name) + ", type " + char(type.typeCode[0]));
      EXPECT_EQ(command.run(test::LoopbackTarget(type.typeCode)), kResultOk);
      // The call can return before the terminal has recorded the exchange, so the test waits until
      // the running total is reached. It has to be an ASSERT: back() on an empty list would be
      // undefined.
      ASSERT_TRUE(Terminal().WaitForExchanges(++exchanges, 5000));
      const sim::Exchange exchange = Terminal().Exchanges().back();
      EXPECT_EQ(exchange.code, command.code);
      EXPECT_EQ(exchange.header, Concat({Hex(type.bytes), Zeros(62), Hex(command.codeBytes), Zeros(4)}))
          << test::ToHex(exchange.header);
    }
  }
  const sim::TerminalState state = Terminal().State();
  // One reboot and one reset for each of the five type codes; a command sent twice or dropped
  // would change the count.
  EXPECT_EQ(state.reboots, 5);
  EXPECT_EQ(state.resets, 5);
  EXPECT_TRUE(state.ftpEnabled);
}

// A fault, the result it must give and the time window it must fall in. The lower bound proves
// that the client really waited, the upper one that it did not wait longer than the fault calls
// for.
struct FaultCase {
  const char* name;
  sim::FaultPlan plan;
  std::int32_t expected;
  double minSeconds, maxSeconds;
};

// Every status-word command shares the reply handling; verification stands for them here.
TEST_F(CommandTest, StatusWordFaults) {
  // In the plans the second value is the status word, the third a byte count and the fourth a
  // pause in milliseconds. The windows follow from them: four status bytes 200 ms apart have three
  // gaps, 0.6 s, hence at least 0.55. The word 0x01000000 travels as 00 00 00 01, which a
  // byte-swapped read would take for success.
  const FaultCase cases[] = {
      {"status 0", {sim::Fault::BadStatus, 0, 0, 0}, kResultExchangeFailed, 0, 1},
      {"status 2", {sim::Fault::BadStatus, 2, 0, 0}, kResultExchangeFailed, 0, 1},
      {"status 1 in the wrong byte order", {sim::Fault::BadStatus, 0x01000000, 0, 0}, kResultExchangeFailed, 0, 1},
      {"status in pieces, 1 byte then 3", {sim::Fault::ReplyInPieces, 0, 0, 300}, kResultOk, 0.28, 1.5},
      {"status one byte at a time", {sim::Fault::Trickle, 0, 0, 200}, kResultOk, 0.55, 2},
      {"status after 2 s, inside the wait", {sim::Fault::Delay, 0, 0, 2000}, kResultOk, 1.95, 3.5},
      {"more bytes behind the status", {sim::Fault::ExtraBytes, 0, 8, 0}, kResultOk, 0, 1},
      {"closed right after the header", {sim::Fault::CloseAfterHeader, 0, 0, 0}, kResultExchangeFailed, 0, 1},
      {"closed after 2 status bytes", {sim::Fault::ShortReply, 0, 2, 0}, kResultExchangeFailed, 0, 1},
      {"never answers: the 3-second wait runs out", {sim::Fault::Silent, 0, 0, 0}, kResultExchangeFailed, 2.9, 4.5},
  };
  // Counts on across the cases, because the terminal keeps its list of exchanges for the whole
  // test.
  std::size_t exchanges = 0;
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal().SetCommandFault(c.plan);
    // Taken before the call, so that a socket left open by the client shows up as a surplus
    // afterwards.
    const int descriptors = test::OpenDescriptorCount();
    const Stopwatch watch;
    EXPECT_EQ(VerifyDevice(test::LoopbackTarget(u"2")), c.expected);
    const double seconds = watch.Seconds();
    EXPECT_GE(seconds, c.minSeconds);
    EXPECT_LE(seconds, c.maxSeconds);
    // The terminal sees the connection end, and nothing of the client stays open.
    EXPECT_TRUE(Terminal().WaitForExchanges(++exchanges, 2000));
    EXPECT_TRUE(test::DescriptorsBackTo(descriptors));
  }
}

// All ten operations, each run once against the configured terminal ports.
struct Operation {
  const char* name;
  std::function<std::int32_t(const DeviceTarget&)> run;
};

// The file is static, so the lambdas use it without capturing it and its bytes outlive the
// returned list, even when several threads send it at once. Its 70000 bytes are more than a 16-bit
// length could count.
std::vector<Operation> AllCommandOperations() {
  static const Bytes file = test::PatternBytes(70000);
  return {
      {"verify", VerifyDevice},
      {"set address", [](const DeviceTarget& t) { return SetDeviceAddress(t, u"2010101010101"); }},
      {"sync time", SyncDeviceTime},
      {"upgrade network table",
       [](const DeviceTarget& t) { return UpgradeNetworkTable(t, file.data(), static_cast<std::int32_t>(file.size())); }},
      {"upgrade software",
       [](const DeviceTarget& t) { return UpgradeSoftware(t, file.data(), static_cast<std::int32_t>(file.size())); }},
      {"reboot", RebootDevice},
      {"reset", ResetDevice},
      {"enable FTP", EnableFtp},
      {"get door params",
       [](const DeviceTarget& t) {
         // The record read is thrown away; callers of this list compare result codes only.
         DoorParams params;
         return GetDoorParams(t, params);
       }},
      {"set door params", [](const DeviceTarget& t) { return SetDoorParams(t, 1, 10, 0, 5); }},
  };
}

// The default 99 is a value no test here expects, so an operation that stored no result would fail
// the comparison.
struct Outcome {
  std::int32_t result = 99;
  double seconds = 0;
};

// Runs every operation on its own thread: where a refused connect costs the full wait, the waits overlap.
std::vector<Outcome> RunAllAtOnce(const std::vector<Operation>& operations, const DeviceTarget& target) {
  // Sized in full before the first thread starts: the elements never move, and each thread writes
  // only its own, so no lock is needed.
  std::vector<Outcome> outcomes(operations.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs;
    // the rest is captured by reference and stays valid until the join below.
    threads.emplace_back([&, i] {
      const Stopwatch watch;
      outcomes[i].result = operations[i].run(target);
      outcomes[i].seconds = watch.Seconds();
    });
  }
  // Joining has to come before the return, since the threads still write to outcomes and read
  // operations and target.
  for (std::thread& thread : threads) thread.join();
  return outcomes;
}

TEST(CommandNoConnectionTest, RefusedGivesMinusOneForEveryOperation) {
  // No fixture here, as nothing may be listening: both ports are ones nobody has open, which makes
  // the connect itself fail.
  SetTerminalPorts({test::UnusedPort(), test::UnusedPort()});
  const int descriptors = test::OpenDescriptorCount();
  const std::vector<Operation> operations = AllCommandOperations();
  const std::vector<Outcome> outcomes = RunAllAtOnce(operations, test::LoopbackTarget(u"2"));
  for (std::size_t i = 0; i < operations.size(); ++i) {
    SCOPED_TRACE(operations[i].name);
    EXPECT_EQ(outcomes[i].result, kResultNoConnection);
    if (test::kWinsock) {
      // Refusal shows only in the exception set, which the connect wait does not watch.
      EXPECT_GE(outcomes[i].seconds, 2.9);
      EXPECT_LE(outcomes[i].seconds, 4.5);
    } else {
      EXPECT_LT(outcomes[i].seconds, 1.0);
    }
  }
  EXPECT_TRUE(test::DescriptorsBackTo(descriptors));
  // The port setting outlasts the test, so the defaults are put back for whatever runs next in the
  // same process.
  SetTerminalPorts(TerminalPorts{});
}

TEST_F(CommandTest, UnconvertibleAddressGivesMinusOneWithoutConnecting) {
  const std::vector<Operation> operations = AllCommandOperations();
  // Groups above 255, an empty group and a host name: none is a dotted IPv4 address, and no name
  // lookup may be tried instead.
  for (const char* ip : {"999.999.999.999", "127.0.0.999", "127..0.1", "256.0.0.1", "terminal"}) {
    SCOPED_TRACE(ip);
    const int descriptors = test::OpenDescriptorCount();
    const std::vector<Outcome> outcomes = RunAllAtOnce(operations, test::LoopbackTarget(u"2", ip));
    for (std::size_t i = 0; i < operations.size(); ++i) {
      SCOPED_TRACE(operations[i].name);
      EXPECT_EQ(outcomes[i].result, kResultNoConnection);
      // Time is the evidence here, together with the empty exchange list at the end: a connect
      // that waited in vain would take about 3 seconds.
      EXPECT_LT(outcomes[i].seconds, 1.0) << "no connect may be attempted";
    }
    EXPECT_EQ(test::OpenDescriptorCount(), descriptors);
  }
  EXPECT_TRUE(Terminal().Exchanges().empty());
}

TEST(CommandAddressTest, LeadingZeroGroupIsDecimal) {
  // "127.0.0.010" names 127.0.0.10: the terminal there answers, the one on 127.0.0.8 (where an octal
  // reading of the group would go) is never asked.
  sim::TerminalOptions options;
  // Port 0 leaves the choice to the system, so the real numbers can be asked for only after Start.
  options.commandPort = 0;
  options.messagePort = 0;
  options.host = "127.0.0.10";
  sim::SimulatedTerminal meant(options);
  ASSERT_TRUE(meant.Start());
  options.host = "127.0.0.8";
  // The second terminal takes the same two ports on the other address. Only the address then
  // decides which one is reached, and a wrong reading would get an answer instead of a refused
  // connect.
  options.commandPort = meant.CommandPort();
  options.messagePort = meant.MessagePort();
  sim::SimulatedTerminal octal(options);
  ASSERT_TRUE(octal.Start());
  // Set only after both ASSERTs, so a terminal that fails to start ends the test with the port
  // setting untouched.
  SetTerminalPorts({meant.CommandPort(), meant.MessagePort()});
  EXPECT_EQ(VerifyDevice(test::LoopbackTarget(u"2", "127.0.0.010")), kResultOk);
  EXPECT_TRUE(meant.WaitForExchanges(1, 5000));
  // This wait is meant to run out: 300 ms without an exchange show that the octal address was not
  // contacted.
  EXPECT_FALSE(octal.WaitForExchanges(1, 300));
  octal.Stop();
  meant.Stop();
  SetTerminalPorts(TerminalPorts{});
}

TEST_F(CommandTest, TypeCodeTooLongIsRefusedBeforeConnecting) {
  const std::vector<Operation> operations = AllCommandOperations();
  // 32 units and the terminator need 33 * 2 = 66 bytes, two more than the area has. The result is
  // the exchange failure, not the missing connection, although no connect takes place.
  const DeviceTarget tooLong = test::LoopbackTarget(std::u16string(32, u'2'));
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    EXPECT_EQ(operation.run(tooLong), kResultExchangeFailed);
  }
  EXPECT_TRUE(Terminal().Exchanges().empty()) << "nothing may reach the terminal";

  // 31 units still fit the header, terminator included.
  const std::u16string longest(31, u'7');
  EXPECT_EQ(VerifyDevice(test::LoopbackTarget(longest)), kResultOk);
  const sim::Exchange exchange = OnlyExchange();
  EXPECT_EQ(exchange.typeCode, longest);
  Bytes typeArea;
  // u'7' is 0x0037, so each unit adds the bytes 37 00: 31 units give 62 bytes, and the two zeros
  // of the terminator fill the area to 64.
  for (std::size_t unit = 0; unit < longest.size(); ++unit) typeArea.insert(typeArea.end(), {0x37, 0x00});
  EXPECT_EQ(exchange.header, Concat({typeArea, Zeros(2), Hex("00 00 00 10 00 00 00 00")})) << test::ToHex(exchange.header);
}

TEST(CommandPeerTest, ClientClosesAfterAFailedStatus) {
  // The peer keeps its side open: only the client's own close can end the connection.
  test::ScriptedPeer peer([](test::PeerConnection& c) {
    // The peer takes the whole 72-byte header before it answers, so the failure can come only from
    // the status word 0.
    c.Read(72, 3000);
    c.Write(Hex("00 00 00 00"));
  });
  SetTerminalPorts({peer.Port(), test::UnusedPort()});
  EXPECT_EQ(VerifyDevice(test::LoopbackTarget(u"1")), kResultExchangeFailed);
  // Finish comes before the questions below, which concern the connection once it is over.
  peer.Finish();
  EXPECT_TRUE(peer.ClientClosed());
  EXPECT_EQ(peer.Received().size(), 72u);
  SetTerminalPorts(TerminalPorts{});
}

}  // namespace
