// The probe engine and the scan: the bytes of every short command on the wire, the same result codes as the
// one-terminal functions, the found order, refused versus silent addresses, and one bound for many drops.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "address_scan.h"
#include "command_catalogue.h"
#include "command_channel.h"
#include "scripted_peer.h"
#include "short_exchanges.h"
#include "sim_fixture.h"
#include "simulated_fleet.h"
#include "test_support.h"

using protocol::ConnectFate;
using protocol::ConnectWithTimeout;
using protocol::DeviceTarget;
using protocol::DoorParams;
using protocol::EncodeAddressText;
using protocol::ExchangeOutcome;
using protocol::Expected;
using protocol::GetDoorParams;
using protocol::kCommandHeaderSize;
using protocol::kResultExchangeFailed;
using protocol::kResultNoConnection;
using protocol::kResultOk;
using protocol::RunShortCommand;
using protocol::ScanAddresses;
using protocol::ScanFigures;
using protocol::ScanProgress;
using protocol::ScanSettings;
using protocol::SetDeviceAddress;
using protocol::SetTerminalPorts;
using protocol::ShortCommand;
using protocol::ShortRun;
using protocol::ShortTarget;
using protocol::SyncDeviceTime;
using protocol::TcpLink;
using protocol::VerifyDevice;

namespace {

using test::Bytes;
using test::Concat;
using test::Hex;
using test::Stopwatch;
using test::Zeros;

ShortTarget Target(std::u16string_view typeCode, Bytes payload = {}, const char* ip = "127.0.0.1") {
  return ShortTarget{test::LoopbackTarget(typeCode, ip), std::move(payload)};
}

// One command on one target through the engine.
ExchangeOutcome RunOne(ShortCommand command, const ShortTarget& target, std::uint16_t port = 0) {
  ExchangeOutcome outcome;
  // 99 stays in place if the run never calls finished, and then fails the comparison with any
  // expected code.
  outcome.code = 99;
  ShortRun run;
  run.command = command;
  // Port 0 leaves the run on the ports set through SetTerminalPorts, which the tests against the
  // simulated terminal use. The tests with a scripted peer pass its port instead.
  run.port = port;
  // The callback writes to a local variable by reference. That works because RunShortCommand
  // returns only when the run is over, so the outcome is complete when it is returned below.
  run.finished = [&](std::size_t, const ExchangeOutcome& ended) { outcome = ended; };
  RunShortCommand(run, {target});
  return outcome;
}

// The type-code area of a header: the code's UTF-16LE units, then zeros up to 64 bytes.
Bytes TypeArea(const char* digitAndZero) { return Concat({Hex(digitAndZero), Zeros(62)}); }

struct WireCase {
  const char* name;
  ShortCommand command;
  ShortTarget target;
  // The 64-byte type area, then two little-endian fields of four bytes, the command and the
  // payload length, then the payload. The address 0101 is five units with its closing zero, hence
  // 0a000000 for ten bytes.
  Bytes expected;  // written by hand
  Bytes reply;
  std::int32_t code;
};

TEST(ProbeEngineWire, EveryShortCommandSendsTheBytesOfItsOneTerminalFunction) {
  // The same 16 bytes are the payload of the set command and the reply to the get command.
  const Bytes door = Hex("1e000000 01000000 0a000000 00000000");  // delay 30, level high, delay 10, disabled
  // Only a little-endian 1 counts as success. The bytes 00000001 read that way give 16777216, so
  // the big-endian case has to fail just as status 2 does.
  const WireCase cases[] = {
      {"verify", ShortCommand::Verify, Target(u"2"), Concat({TypeArea("3200"), Hex("00000010 00000000")}),
       Hex("01000000"), kResultOk},
      {"verify, status 2", ShortCommand::Verify, Target(u"1"), Concat({TypeArea("3100"), Hex("00000010 00000000")}),
       Hex("02000000"), kResultExchangeFailed},
      {"verify, status 1 big-endian", ShortCommand::Verify, Target(u"1"),
       Concat({TypeArea("3100"), Hex("00000010 00000000")}), Hex("00000001"), kResultExchangeFailed},
      {"reboot", ShortCommand::Reboot, Target(u"7"), Concat({TypeArea("3700"), Hex("05000010 00000000")}),
       Hex("01000000"), kResultOk},
      {"reset", ShortCommand::Reset, Target(u"3"), Concat({TypeArea("3300"), Hex("06000010 00000000")}),
       Hex("01000000"), kResultOk},
      {"enable FTP", ShortCommand::EnableFtp, Target(u"6"), Concat({TypeArea("3600"), Hex("07000010 00000000")}),
       Hex("01000000"), kResultOk},
      {"set address", ShortCommand::SetAddress, Target(u"2", EncodeAddressText(u"0101")),
       Concat({TypeArea("3200"), Hex("01000010 0a000000"), Hex("3000 3100 3000 3100 0000")}), Hex("01000000"),
       kResultOk},
      {"set door params", ShortCommand::SetDoorParams, Target(u"2", door),
       Concat({TypeArea("3200"), Hex("09000010 10000000"), door}), Hex("01000000"), kResultOk},
      {"get door params: the record is the reply", ShortCommand::GetDoorParams, Target(u"2"),
       Concat({TypeArea("3200"), Hex("08000010 00000000")}), door, kResultOk},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The script refers to the case by reference, so the peer must be finished within this pass of
    // the loop.
    test::ScriptedPeer peer([&](test::PeerConnection& connection) {
      connection.Read(c.expected.size(), 3000);
      connection.Write(c.reply);
    });
    ASSERT_TRUE(peer.Listening());
    const ExchangeOutcome outcome = RunOne(c.command, c.target, peer.Port());
    peer.Finish();
    EXPECT_EQ(peer.Received(), c.expected) << test::ToHex(peer.Received());
    EXPECT_EQ(outcome.code, c.code);
    // The fate tells about the connection alone. It is Established even where the reply carries a
    // bad status and the code reports a failure.
    EXPECT_EQ(outcome.fate, ConnectFate::Established);
    if (c.command == ShortCommand::GetDoorParams) {
      EXPECT_EQ(Bytes(outcome.reply.begin(), outcome.reply.end()), door);
    }
  }
}

TEST(ProbeEngineWire, SyncTimeSendsTheClockAndReadsTheReplyAfterItsPause) {
  test::ScriptedPeer peer([&](test::PeerConnection& connection) {
    // The payload is 16 bytes of clock time, which differ from run to run. Their number is checked
    // here and in the length field, but only the header is compared byte for byte.
    connection.Read(kCommandHeaderSize + 16, 3000);
    // The peer answers at once, so a duration near one second can only come from the pause on the
    // client's side.
    connection.Write(Hex("01000000"));
  });
  ASSERT_TRUE(peer.Listening());
  const Stopwatch watch;
  const ExchangeOutcome outcome = RunOne(ShortCommand::SyncTime, Target(u"2"), peer.Port());
  // Read before Finish, so that the end of the peer's script does not add to the time.
  const double seconds = watch.Seconds();
  peer.Finish();
  ASSERT_EQ(peer.Received().size(), kCommandHeaderSize + 16);
  EXPECT_EQ(Bytes(peer.Received().begin(), peer.Received().begin() + kCommandHeaderSize),
            Concat({TypeArea("3200"), Hex("02000010 10000000")}));
  EXPECT_EQ(outcome.code, kResultOk);
  EXPECT_GE(seconds, 0.98) << "the one-terminal function pauses a second before it reads the reply";
  EXPECT_LT(seconds, 2.5);
}

TEST(ProbeEngineWire, TargetsThatCannotBeSentEndUnsent) {
  // 32 units fill all 64 bytes of the type area and leave no room for a closing zero.
  const std::u16string tooLong(32, u'2');
  const struct {
    const char* name;
    ShortTarget target;
    std::int32_t code;
  } cases[] = {
      {"type code longer than the header holds", Target(tooLong), kResultExchangeFailed},
      {"address that does not convert", Target(u"2", {}, "127.0.0.999"), kResultNoConnection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ExchangeOutcome outcome = RunOne(ShortCommand::Verify, c.target, test::UnusedPort());
    EXPECT_EQ(outcome.code, c.code);
    // The code for the bad address is the one a refused connect would give too. The fate tells
    // them apart: NotTried means that no connect was made.
    EXPECT_EQ(outcome.fate, ConnectFate::NotTried);
  }
}

// The engine and the one-terminal function against the same misbehaving terminal give the same code.
using ProbeEngineCodes = test::SimulatedTerminalTest;

TEST_F(ProbeEngineCodes, SameResultCodesAsTheOneTerminalFunctions) {
  struct Command {
    const char* name;
    ShortCommand command;
    // The one-terminal function that the engine is measured against. The lambdas supply the extra
    // arguments, so that each command can be called with a target alone.
    std::function<std::int32_t(const DeviceTarget&)> alone;
    Bytes payload;
  };
  const Command commands[] = {
      {"verify", ShortCommand::Verify, VerifyDevice, {}},
      {"sync time", ShortCommand::SyncTime, SyncDeviceTime, {}},
      {"set address", ShortCommand::SetAddress, [](const DeviceTarget& t) { return SetDeviceAddress(t, u"0101"); },
       EncodeAddressText(u"0101")},
      {"get door params", ShortCommand::GetDoorParams,
       [](const DeviceTarget& t) {
         // The record is thrown away, as only the result code is compared here.
         DoorParams params;
         return GetDoorParams(t, params);
       },
       {}},
  };
  const struct {
    const char* name;
    sim::FaultPlan plan;
  } faults[] = {
      {"healthy", sim::MakeFaultPlan(sim::Fault::None)},
      {"status 2", sim::MakeFaultPlan(sim::Fault::BadStatus, 2)},
      {"closed after the header", sim::MakeFaultPlan(sim::Fault::CloseAfterHeader)},
      {"closed after 2 reply bytes", sim::MakeFaultPlan(sim::Fault::ShortReply, 0, 2)},
      {"reply in pieces", sim::MakeFaultPlan(sim::Fault::ReplyInPieces, 0, 0, 200)},
  };
  for (const auto& fault : faults) {
    Terminal().SetCommandFault(fault.plan);
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(fault.name) + ", " + command.name);
      const ShortTarget target = Target(u"2", command.payload);
      // The expected code is not written down but taken from the one-terminal function, under the
      // same fault and with the same target. A change to just one of the two shows up as a
      // difference.
      const std::int32_t alone = command.alone(target.device);
      EXPECT_EQ(RunOne(command.command, target).code, alone);
    }
  }
  // Nothing listening: both report no connection.
  const std::uint16_t port = test::UnusedPort();
  // RunOne is called without a port below, so the process-wide ports have to point at the unused
  // one.
  SetTerminalPorts({port, port});
  EXPECT_EQ(RunOne(ShortCommand::Verify, Target(u"2")).code, kResultNoConnection);
}

// A listener whose accept queue is full: SYNs to it are dropped, as to an empty address on a LAN.
class DroppingAddress {
 public:
  DroppingAddress(const char* ip, std::uint16_t port) : filler_(protocol::ConnectMode::Bounded, 3000) {
    // With a backlog of 0 and nobody accepting, the one connection made below fills the queue. The
    // sockets stay open for the life of the object, because the address drops connects only while
    // the queue is full.
    listener_ = net::Listen(net::ParseIPv4(ip), port, 0);
    if (listener_ != net::kInvalidSocket) ConnectWithTimeout(filler_, net::ParseIPv4(ip), port);
  }
  ~DroppingAddress() { net::Close(listener_); }
  // Both sockets are needed: without the listener a connect would be refused, and without the
  // filler it would succeed. Tests check this before they count on silence.
  bool Ready() const { return listener_ != net::kInvalidSocket && filler_.sock != net::kInvalidSocket; }

 private:
  net::SocketHandle listener_ = net::kInvalidSocket;
  TcpLink filler_;
};

// Probes with nothing to do but run out their bounds: the run sleeps through the bound, whether or not it
// reports progress, instead of looking at its sockets again at once.
TEST(ProbeEngineWaits, SilentProbesSleepUntilTheirBoundWithOrWithoutProgress) {
  const std::uint16_t port = test::UnusedPort();
  std::vector<std::unique_ptr<DroppingAddress>> dropping;
  std::vector<ShortTarget> targets;
  std::vector<std::string> ips;
  // All names are stored before the first c_str() is taken, so growth of the vector cannot move a
  // string that a target may point to.
  for (int host = 1; host <= 10; ++host) ips.push_back("127.63.2." + std::to_string(host));
  for (const std::string& ip : ips) {
    // Held by pointer because the object owns open sockets, which must not be copied or closed
    // when the vector grows.
    dropping.push_back(std::make_unique<DroppingAddress>(ip.c_str(), port));
    ASSERT_TRUE(dropping.back()->Ready()) << ip;
    targets.push_back(Target(u"2", {}, ip.c_str()));
  }
  for (const bool reporting : {false, true}) {
    SCOPED_TRACE(reporting ? "progress every 250 ms" : "no progress report");
    std::size_t silent = 0;
    std::size_t reports = 0;
    ShortRun run;
    run.port = port;
    // All three bounds are one second, so the ten probes, which run side by side, end after about
    // a second in total.
    run.timing = protocol::ExchangeTiming{1000, 1000, 1000};
    run.finished = [&](std::size_t, const ExchangeOutcome& outcome) { silent += outcome.fate == ConnectFate::Silent; };
    if (reporting) run.progress = [&](const protocol::EngineProgress&) { ++reports; };
    const protocol::EngineFigures figures = RunShortCommand(run, targets);
    EXPECT_EQ(silent, 10u);
    // The limit is generous for ten probes that end together, yet far below what a loop without
    // sleep would reach within a second.
    EXPECT_LE(figures.waits, 40u) << "a second of silence takes a few waits, not a loop without sleep";
    if (reporting) {
      // One second at 250 ms gives about four reports. The range leaves room for a slow machine
      // and for an extra report at either end.
      EXPECT_GE(reports, 3u);
      EXPECT_LE(reports, 8u);
    }
  }
}

TEST(ProbeEngineWaits, ATerminalThatResetsDuringThePauseDoesNotWakeEveryWait) {
  test::ScriptedPeer peer([&](test::PeerConnection& connection) {
    // Reads the whole request first, so the reset falls into the pause before the client reads its
    // reply.
    connection.Read(kCommandHeaderSize + 16, 3000);
    connection.Reset();
  });
  ASSERT_TRUE(peer.Listening());
  ExchangeOutcome outcome;
  ShortRun run;
  run.command = ShortCommand::SyncTime;
  run.port = peer.Port();
  run.finished = [&](std::size_t, const ExchangeOutcome& ended) { outcome = ended; };
  run.progress = [](const protocol::EngineProgress&) {};  // so that only the pause could keep it awake
  const Stopwatch watch;
  const protocol::EngineFigures figures = RunShortCommand(run, {Target(u"2")});
  const double seconds = watch.Seconds();
  peer.Finish();
  EXPECT_EQ(outcome.code, kResultExchangeFailed) << "the read after the pause sees the reset";
  EXPECT_GE(seconds, 0.98) << "the pause is kept";
  // A connection that was reset stays ready for reading. If the engine watched it during the
  // pause, every wait would return at once and the count would run far past 20.
  EXPECT_LE(figures.waits, 20u);
}

class ScanTest : public ::testing::Test {
 protected:
  // Terminals on 127.63.1.2, .5 and .7; the scans below cover 127.63.1.1 to .40.
  void SetUp() override {
    sim::FleetOptions options;
    options.hosts = "127.63.1.2";
    // Port 0 lets the system choose for the first terminal. The others take over its ports further
    // down, because a scan tries one port on every address.
    options.commandPort = 0;
    options.messagePort = 0;
    options.keepExchanges = false;
    for (const char* host : {"127.63.1.2", "127.63.1.5", "127.63.1.7"}) {
      options.hosts = host;
      if (!fleets_.empty()) {
        options.commandPort = fleets_.front()->CommandPort();
        options.messagePort = fleets_.front()->MessagePort();
      }
      fleets_.push_back(std::make_unique<sim::SimulatedFleet>(options));
      const Expected<void> started = fleets_.back()->Start();
      ASSERT_TRUE(started) << started.error();
    }
    port_ = fleets_.front()->CommandPort();
  }

  ScanFigures Scan(std::uint64_t count, std::int32_t probeTimeoutMs) {
    ScanSettings settings;
    settings.port = port_;
    settings.probeTimeoutMs = probeTimeoutMs;
    return ScanAddresses(kFirst, count, u"2", settings);
  }

  // In host byte order, so adding to it steps through the last group: kFirst + 1 is .2, kFirst + 4
  // is .5 and kFirst + 6 is .7.
  static constexpr std::uint32_t kFirst = (127u << 24) | (63u << 16) | (1u << 8) | 1u;  // 127.63.1.1
  std::vector<std::unique_ptr<sim::SimulatedFleet>> fleets_;
  std::uint16_t port_ = 0;
};

TEST_F(ScanTest, FindsTheTerminalsInAddressOrderAndTellsRefusedFromSilent) {
  DroppingAddress dropping("127.63.1.3", port_);
  ASSERT_TRUE(dropping.Ready());
  // Counted after the dropping address was set up, so its own two sockets belong to the baseline.
  const int descriptors = test::OpenDescriptorCount();
  const Stopwatch watch;
  // Covers .1 to .8: three terminals, one silent address and four that refuse (.1, .4, .6 and .8),
  // which together make the eight probed.
  const ScanFigures figures = Scan(8, 600);
  const double seconds = watch.Seconds();
  EXPECT_EQ(figures.found, (std::vector<std::uint32_t>{kFirst + 1, kFirst + 4, kFirst + 6}));
  EXPECT_EQ(figures.probed, 8u);
  EXPECT_EQ(figures.silent, 1u) << "127.63.1.3 drops the SYN";
  // Nothing listens on the other four: loopback resets the connect at once (Windows Sockets report it in
  // select's exception set, which the engine watches).
  EXPECT_EQ(figures.refused, 4u);
  EXPECT_EQ(figures.unanswered, 0u);
  EXPECT_EQ(figures.probedTwice, 1u) << "only the silent address gets a second probe; a refusal is final";
  EXPECT_FALSE(figures.stopped);
  // Two bounds of 600 ms make 1.2 s, and the check allows 50 ms less for timer rounding.
  EXPECT_GE(seconds, 1.15) << "the silent address runs out its bound twice";
  EXPECT_LT(seconds, 2.0);
  EXPECT_TRUE(test::DescriptorsBackTo(descriptors));
}

TEST_F(ScanTest, ManyDroppedAddressesCostOneProbeBoundTogether) {
  std::vector<std::unique_ptr<DroppingAddress>> dropping;
  for (int host = 20; host <= 39; ++host) {
    const std::string ip = "127.63.1." + std::to_string(host);
    dropping.push_back(std::make_unique<DroppingAddress>(ip.c_str(), port_));
    ASSERT_TRUE(dropping.back()->Ready()) << ip;
  }
  const Stopwatch watch;
  // Covers .1 to .40, of which .20 to .39 drop the connect. Two passes of 800 ms take about 1.6 s;
  // one after another, the twenty would need 16 s for a single pass.
  const ScanFigures figures = Scan(40, 800);
  const double seconds = watch.Seconds();
  EXPECT_EQ(figures.silent, 20u);
  EXPECT_EQ(figures.probedTwice, 20u);
  EXPECT_EQ(figures.found.size(), 3u);
  EXPECT_GE(seconds, 1.55) << "one bound for the first pass, one for the second";
  EXPECT_LT(seconds, 2.4) << "twenty silent addresses are probed at once in each pass, not one after another";
}

// A terminal whose first answer is lost (here: it stays silent at first) is found by the second probe; one
// that never answers is counted as connected without answer, once.
TEST_F(ScanTest, AnAddressThatGaveNoAnswerIsProbedOnceMore) {
  const struct {
    const char* name;
    bool answersLater;
    std::vector<std::uint32_t> found;
    std::uint64_t unanswered;
  } cases[] = {
      {"answers the second probe", true, {kFirst + 1, kFirst + 4, kFirst + 6, kFirst + 8}, 0},
      {"never answers", false, {kFirst + 1, kFirst + 4, kFirst + 6}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::FleetOptions options;
    options.hosts = "127.63.1.9";
    options.commandPort = port_;
    options.messagePort = fleets_.front()->MessagePort();
    // The terminal accepts the connection and reads the request but sends nothing, so it counts as
    // unanswered and not as silent.
    options.terminal.commandFault = sim::MakeFaultPlan(sim::Fault::Silent);
    sim::SimulatedFleet late(options);
    ASSERT_TRUE(late.Start());
    std::thread healing;
    if (c.answersLater) {
      // Well after the first probe has read its request and well before its bound ends.
      healing = std::thread([&late] {
        // Half of the first probe's bound of 1000 ms. The first probe still runs out, and the
        // second finds a terminal that answers.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        late.SetCommandFault("127.63.1.9", sim::MakeFaultPlan(sim::Fault::None));
      });
    }
    std::vector<std::uint32_t> seen;
    ScanSettings settings;
    settings.port = port_;
    settings.probeTimeoutMs = 1000;
    settings.found = [&](std::uint32_t address) { seen.push_back(address); };
    const ScanFigures figures = ScanAddresses(kFirst, 10, u"2", settings);
    // The thread refers to late, so it has to end before late is destroyed. It was started only
    // for the case that answers later, hence the test for joinable.
    if (healing.joinable()) healing.join();
    EXPECT_EQ(figures.found, c.found);
    EXPECT_EQ(seen.size(), c.found.size()) << "each terminal is reported once, as it answers";
    EXPECT_EQ(figures.probed, 10u);
    EXPECT_EQ(figures.probedTwice, 1u);
    EXPECT_EQ(figures.unanswered, c.unanswered);
    // Of the ten addresses, .2, .5, .7 and .9 have a listener, which leaves six to refuse.
    EXPECT_EQ(figures.refused, 6u);
    EXPECT_EQ(figures.silent, 0u);
  }
}

TEST_F(ScanTest, AStopEndsTheScanWithinOneProbeBoundAndNoSecondPassFollows) {
  std::vector<std::unique_ptr<DroppingAddress>> dropping;
  for (int host = 20; host <= 39; ++host) {
    const std::string ip = "127.63.1." + std::to_string(host);
    dropping.push_back(std::make_unique<DroppingAddress>(ip.c_str(), port_));
    ASSERT_TRUE(dropping.back()->Ready()) << ip;
  }
  // Atomic because the stopper thread sets it while the scan reads it.
  std::atomic<bool> stop{false};
  ScanSettings settings;
  settings.port = port_;
  settings.probeTimeoutMs = 1000;
  settings.inFlight = 4;  // five rounds of silent addresses and then a second pass, unless stopped
  settings.mayContinue = [&stop] { return !stop.load(); };
  std::thread stopper([&stop] {
    // At 300 ms the first four silent probes are still within their bound of one second, so the
    // stop comes in the middle of the first round.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  const Stopwatch watch;
  const ScanFigures figures = ScanAddresses(kFirst, 40, u"2", settings);
  const double seconds = watch.Seconds();
  stopper.join();
  EXPECT_TRUE(figures.stopped);
  EXPECT_LT(figures.probed, 40u);
  // Only 19 addresses come before .20, so reaching 20 also shows that a silent probe in flight at
  // the stop is still counted.
  EXPECT_GE(figures.probed, 20u) << "the addresses that answer or refuse at once were all reached";
  EXPECT_EQ(figures.probedTwice, 0u);
  EXPECT_EQ(figures.found.size(), 3u);
  // One bound of a second plus some slack. Without the stop, five rounds in each of two passes
  // would take about 10 s.
  EXPECT_LT(seconds, 1.6) << "the probes in flight end by their bound; nothing starts after the stop";
}

TEST_F(ScanTest, AFewInFlightStillProbeEveryAddressAndReleaseEverySocket) {
  const int descriptors = test::OpenDescriptorCount();
  ScanSettings settings;
  settings.port = port_;
  settings.probeTimeoutMs = 1000;
  // With three places for 200 addresses, each place is used many times over, so a socket that was
  // not released would show in the descriptor count at the end.
  settings.inFlight = 3;
  std::vector<ScanProgress> reports;
  settings.progress = [&](const ScanProgress& progress) { reports.push_back(progress); };
  const ScanFigures figures = ScanAddresses(kFirst, 200, u"2", settings);
  EXPECT_EQ(figures.inFlight, 3u);
  EXPECT_EQ(figures.probed, 200u);
  EXPECT_EQ(figures.found, (std::vector<std::uint32_t>{kFirst + 1, kFirst + 4, kFirst + 6}));
  ASSERT_FALSE(reports.empty());
  // The last report has to carry the final totals, so a caller that only follows the progress ends
  // up with the right figures.
  EXPECT_EQ(reports.back().probed, 200u);
  EXPECT_EQ(reports.back().found, 3u);
  EXPECT_TRUE(test::DescriptorsBackTo(descriptors));
}

}  // namespace
