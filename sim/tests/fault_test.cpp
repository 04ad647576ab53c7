// Fault modes as a raw client sees them: what arrives, when, and whether the connection stays open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

#include "command_header.h"
#include "terminal_fixture.h"

using protocol::CMD_GET_DOOR_PARAMS;
using protocol::CMD_REBOOT;
using protocol::CMD_SET_ADDRESS;
using protocol::CMD_SYNC_TIME;
using protocol::CMD_UPGRADE_SOFTWARE;
using protocol::CMD_VERIFY;
using protocol::CommandHeader;

namespace simtest {
namespace {

using Clock = std::chrono::steady_clock;

// Sets fault plans on a simulated terminal and watches the result from real client sockets, then
// compares it with the exchange the terminal recorded and with its state. Faults that come down to
// bytes before a close run through two parameterized suites, one comparing the bytes and one
// counting them. Refusal, timing, shutdown, plans by code, refused cards and drawn faults have
// tests of their own. Where a connection is held open, the client or Stop has to end it before the
// test reads its exchange.
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The sixteen bytes that CMD_GET_DOOR_PARAMS returns while no test has changed the door state:
// four little-endian 32-bit values.
const Bytes kDefaultDoor = Join({Le32(30), Le32(1), Le32(10), Le32(0)});

// Faults whose whole effect is the bytes that arrive before the simulator closes the connection.
struct ReplyShape {
  const char* name;
  sim::Port port;
  sim::FaultPlan plan;
  Bytes request;
  Bytes expected;  // every byte that arrives before the close
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on a
// failure instead of a dump of the struct's bytes.
void PrintTo(const ReplyShape& shape, std::ostream* out) { *out << shape.name; }

class ReplyShapeTest : public TerminalTest, public ::testing::WithParamInterface<ReplyShape> {};

TEST_P(ReplyShapeTest, SendsExactlyTheseBytes) {
  const ReplyShape& shape = GetParam();
  // The port decides both which fault setter is called and which port the client connects to. The
  // two must agree, or the request would meet a port without the fault.
  const bool command = shape.port == sim::Port::Command;
  if (command) {
    terminal->SetCommandFault(shape.plan);
  } else {
    terminal->SetMessageFault(shape.plan);
  }
  RawClient client;
  ASSERT_TRUE(client.Connect(command ? terminal->CommandPort() : terminal->MessagePort()));
  ASSERT_TRUE(client.Send(shape.request));
  Bytes got;
  // Receive is asked for no more than the expected count, so a surplus byte would not show in got.
  // The comparison with exchange.reply further down covers that side.
  const std::size_t wanted = shape.expected.size();
  if (wanted > 0) got = client.Receive(wanted, 2000);
  client.Close();  // closing first lets the simulator record the exchange without its linger
  EXPECT_EQ(got, shape.expected);
  const sim::Exchange exchange = LastExchange(1);
  EXPECT_EQ(exchange.reply, shape.expected);
  EXPECT_EQ(exchange.fault, shape.plan.fault);
}

// Builds the fixed 104-byte card reply: two 32-bit values, the second being the total size, then
// the text from offset 8, then zeros. The 31 characters of the addcard reply take 62 bytes, so the
// text ends at byte 70 and 34 zeros follow. Text beyond 48 UTF-16 units would be cut by the
// resize.
Bytes CardReply(std::u16string_view text) {
  Bytes reply = Join({Le32(0xABCD1234u), Le32(104), Utf16Le(text)});
  reply.resize(104, 0);
  return reply;
}

// After the fault, the arguments of MakeFaultPlan are a status, a byte count and, in later tests,
// a time in milliseconds. ExtraBytes with 0, 8 therefore sends the 16 door bytes and then eight of
// 0xEE, 24 in all. NoMarker leaves the reply at its full 104 bytes and changes the 1 in the text
// to 0.
INSTANTIATE_TEST_SUITE_P(
    BothPorts, ReplyShapeTest,
    ::testing::Values(
        ReplyShape{"BadStatusZero", sim::Port::Command, sim::MakeFaultPlan(sim::Fault::BadStatus, 0), CommandHeader(CMD_VERIFY, 0),
                   Le32(0)},
        ReplyShape{"BadStatusTwo", sim::Port::Command, sim::MakeFaultPlan(sim::Fault::BadStatus, 2), CommandHeader(CMD_REBOOT, 0),
                   Le32(2)},
        ReplyShape{"DoorParamsWithExtraBytes", sim::Port::Command, sim::MakeFaultPlan(sim::Fault::ExtraBytes, 0, 8),
                   CommandHeader(CMD_GET_DOOR_PARAMS, 0), Join({kDefaultDoor, Bytes(8, 0xEE)})},
        ReplyShape{"NoMarker", sim::Port::Message, sim::MakeFaultPlan(sim::Fault::NoMarker), Frame(AddCardText(u"5")),
                   CardReply(u"<msg><addcard>0</addcard></msg>")},
        ReplyShape{"NoMarkerOnDelete", sim::Port::Message, sim::MakeFaultPlan(sim::Fault::NoMarker), Frame(DeleteCardText(u"5")),
                   CardReply(u"<msg><delcard>0</delcard></msg>")}),
    [](const ::testing::TestParamInfo<ReplyShape>& param) { return std::string(param.param.name); });

// Faults that end with the simulator closing the connection after a part of the reply (or none of it).
struct CutReply {
  const char* name;
  sim::Port port;
  sim::FaultPlan plan;
  Bytes request;
  // Only the count is compared, so these cases check where the reply stops, not what the part that
  // arrived contains.
  std::size_t bytesBeforeClose;
};

void PrintTo(const CutReply& cut, std::ostream* out) { *out << cut.name; }

class CutReplyTest : public TerminalTest, public ::testing::WithParamInterface<CutReply> {};

TEST_P(CutReplyTest, ClosesAfterTheseBytes) {
  const CutReply& cut = GetParam();
  const bool command = cut.port == sim::Port::Command;
  if (command) {
    terminal->SetCommandFault(cut.plan);
  } else {
    terminal->SetMessageFault(cut.plan);
  }
  RawClient client;
  ASSERT_TRUE(client.Connect(command ? terminal->CommandPort() : terminal->MessagePort()));
  ASSERT_TRUE(client.Send(cut.request));
  Bytes got;
  // SeesClose collects what arrives before the close into got. A connection still open after 2
  // seconds fails here, even if the right number of bytes came.
  EXPECT_TRUE(client.SeesClose(2000, &got));
  EXPECT_EQ(got.size(), cut.bytesBeforeClose);
}

// A ShortReply count is the number of reply bytes let through: 12 of the 16 door bytes, 60 of the
// 104 card bytes, or 0. In the time case the 16-byte payload is sent in full, so the close with 0
// bytes falls on the reply and not on an unfinished request.
INSTANTIATE_TEST_SUITE_P(
    BothPorts, CutReplyTest,
    ::testing::Values(
        CutReply{"CommandCloseAfterHeader", sim::Port::Command, sim::MakeFaultPlan(sim::Fault::CloseAfterHeader),
                 CommandHeader(CMD_VERIFY, 0), 0},
        CutReply{"DoorParamsTwelveOfSixteen", sim::Port::Command, sim::MakeFaultPlan(sim::Fault::ShortReply, 0, 12),
                 CommandHeader(CMD_GET_DOOR_PARAMS, 0), 12},
        CutReply{"TimeTakenThenClosed", sim::Port::Command, sim::MakeFaultPlan(sim::Fault::ShortReply, 0, 0),
                 Join({CommandHeader(CMD_SYNC_TIME, 16), Bytes(16, 1)}), 0},
        CutReply{"CardReplySixtyOf104", sim::Port::Message, sim::MakeFaultPlan(sim::Fault::ShortReply, 0, 60),
                 Frame(AddCardText(u"5")), 60},
        CutReply{"MessageCloseAfterHeader", sim::Port::Message, sim::MakeFaultPlan(sim::Fault::CloseAfterHeader),
                 Frame(AddCardText(u"5")), 0}),
    [](const ::testing::TestParamInfo<CutReply>& param) { return std::string(param.param.name); });

TEST_F(TerminalTest, RefuseClosesTheListenerUntilTheFaultIsLifted) {
  // The number is read before the fault closes the listener. Lifting the fault has to bring the
  // listener back on this same number, or a client that remembers the port could not return.
  const std::uint16_t port = terminal->CommandPort();
  terminal->SetCommandFault(sim::MakeFaultPlan(sim::Fault::Refuse));
  {
    RawClient client;
    EXPECT_FALSE(client.Connect(port, "127.0.0.1", 500));
  }
  terminal->SetCommandFault(sim::MakeFaultPlan(sim::Fault::None));
  EXPECT_EQ(terminal->CommandPort(), port);
  EXPECT_EQ(Command(CMD_VERIFY), kStatusOk);
}

TEST_F(TerminalTest, RefuseFromTheStartStillReservesThePort) {
  sim::TerminalOptions options;
  options.messageFault = sim::MakeFaultPlan(sim::Fault::Refuse);
  Restart(options);
  // A port that refuses from the start must still report a real number, so that the connect below
  // has a target to be refused at. The command port has no fault and goes on answering.
  EXPECT_NE(terminal->MessagePort(), 0);
  RawClient client;
  EXPECT_FALSE(client.Connect(terminal->MessagePort(), "127.0.0.1", 500));
  EXPECT_EQ(Command(CMD_VERIFY), kStatusOk);
}

TEST_F(TerminalTest, SilentReadsTheRequestAndNeverAnswers) {
  terminal->SetCommandFault(sim::MakeFaultPlan(sim::Fault::Silent));
  RawClient client;
  ASSERT_TRUE(client.Connect(terminal->CommandPort()));
  // One UTF-16 unit and its terminator make 4 bytes, which has to match the length announced in
  // the header.
  ASSERT_TRUE(client.Send(Join({CommandHeader(CMD_SET_ADDRESS, 4), Utf16Le(u"1", true)})));
  EXPECT_FALSE(client.SeesClose(400));  // no byte and no close
  // Silent keeps the connection open, so the client closes it first; LastExchange then has a
  // finished exchange to return.
  client.Close();
  const sim::Exchange exchange = LastExchange(1);
  EXPECT_TRUE(exchange.complete);
  EXPECT_TRUE(exchange.reply.empty());
  EXPECT_EQ(terminal->State().addressText, u"1");  // the request arrived; only the answer is missing
}

TEST_F(TerminalTest, ReplyInPiecesSendsOneByteThenTheRestAfterTheDelay) {
  // The 250 ms window of the first Receive ends well before the 400 ms delay, so it can return
  // only the first status byte, 1. The second call collects the three zero bytes. The lower bound
  // of 350 ms leaves 50 ms of slack for coarse timers.
  terminal->SetCommandFault(sim::MakeFaultPlan(sim::Fault::ReplyInPieces, 0, 0, 400));
  RawClient client;
  ASSERT_TRUE(client.Connect(terminal->CommandPort()));
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(client.Send(CommandHeader(CMD_VERIFY, 0)));
  EXPECT_EQ(client.Receive(4, 250), Bytes{1});
  EXPECT_EQ(client.Receive(3, 2000), (Bytes{0, 0, 0}));
  EXPECT_GE(MsSince(start), 350);
}

TEST_F(TerminalTest, TrickleSendsOneByteAtATime) {
  terminal->SetMessageFault(sim::MakeFaultPlan(sim::Fault::Trickle, 0, 0, 10));
  RawClient client;
  ASSERT_TRUE(client.Connect(terminal->MessagePort()));
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(client.Send(Frame(AddCardText(u"9"))));
  const Bytes first = client.Receive(2, 1000);
  // These are the two low bytes of 0xABCD1234 in little-endian order, the start of every card
  // reply.
  EXPECT_EQ(first, (Bytes{0x34, 0x12}));
  EXPECT_GE(MsSince(start), 5);
  const Bytes rest = client.Receive(102, 5000);
  EXPECT_EQ(rest.size(), 102u);
  // A reply of 104 bytes sent singly has 103 gaps of 10 ms, or 1030 ms; the check allows 100 ms
  // less, so 930 ms is enough.
  EXPECT_GE(MsSince(start), 103 * 10 - 100);
}

TEST_F(TerminalTest, DelayAnswersNormallyAfterTheWait) {
  terminal->SetCommandFault(sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, 600));
  RawClient client;
  ASSERT_TRUE(client.Connect(terminal->CommandPort()));
  ASSERT_TRUE(client.Send(CommandHeader(CMD_VERIFY, 0)));
  // Nothing may arrive in the first 400 ms of the 600 ms delay. The second call then expects the
  // whole status, which tells Delay apart from ReplyInPieces.
  EXPECT_TRUE(client.Receive(1, 400).empty());
  EXPECT_EQ(client.Receive(4, 2000), kStatusOk);
}

TEST_F(TerminalTest, ReadNothingHoldsTheConnectionUntilStop) {
  terminal->SetMessageFault(sim::MakeFaultPlan(sim::Fault::ReadNothing));
  RawClient client;
  ASSERT_TRUE(client.Connect(terminal->MessagePort()));
  ASSERT_TRUE(client.Send(Frame(kUnlockText)));  // fits the socket buffers, so the send completes
  EXPECT_FALSE(client.SeesClose(300));
  // An exchange is recorded when its connection ends, so nothing is listed while the terminal
  // still holds this one. Stop ends it, and the list read afterwards has one entry with an empty
  // header.
  EXPECT_EQ(terminal->Exchanges().size(), 0u);
  const Clock::time_point start = Clock::now();
  terminal->Stop();
  EXPECT_LT(MsSince(start), 1000);
  const std::vector<sim::Exchange> exchanges = terminal->Exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].fault, sim::Fault::ReadNothing);
  EXPECT_TRUE(exchanges[0].header.empty());
  // The unlock request reached the socket but was never read, so it must not have been carried
  // out.
  EXPECT_EQ(terminal->State().unlocks, 0);
}

TEST_F(TerminalTest, StopEndsEveryOpenConnectionPromptly) {
  terminal->SetCommandFault(sim::MakeFaultPlan(sim::Fault::Silent));
  terminal->SetMessageFault(sim::MakeFaultPlan(sim::Fault::ReadNothing));
  RawClient silent, idle, readNothing;
  ASSERT_TRUE(silent.Connect(terminal->CommandPort()));
  ASSERT_TRUE(silent.Send(CommandHeader(CMD_VERIFY, 0)));
  ASSERT_TRUE(idle.Connect(terminal->CommandPort()));  // sends nothing at all
  ASSERT_TRUE(readNothing.Connect(terminal->MessagePort()));
  // Besides checking the silence, this wait leaves the simulator 200 ms to take up all three
  // connections before Stop, which the count of 3 at the end relies on.
  EXPECT_FALSE(silent.SeesClose(200));
  const Clock::time_point start = Clock::now();
  terminal->Stop();
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_TRUE(silent.SeesClose(1000));
  EXPECT_TRUE(idle.SeesClose(1000));
  EXPECT_TRUE(readNothing.SeesClose(1000));
  // The idle connection counts as well: a connection that sent no byte is still recorded as an
  // exchange when Stop ends it.
  EXPECT_EQ(terminal->Exchanges().size(), 3u);
}

TEST_F(TerminalTest, CloseInTheMiddleOfAnUploadResetsTheConnection) {
  sim::FaultPlan plan;
  plan.closeAfterPayloadBytes = 100000;
  terminal->SetCommandFault(CMD_UPGRADE_SOFTWARE, plan);
  RawClient client;
  ASSERT_TRUE(client.Connect(terminal->CommandPort()));
  // The image has to be far larger than the socket buffers. A small one could be handed over in
  // full before the reset arrives, and Send would then succeed.
  const Bytes image = Pattern(16u << 20, 4);
  EXPECT_FALSE(client.Send(Join({CommandHeader(CMD_UPGRADE_SOFTWARE, static_cast<std::uint32_t>(image.size())), image})));
  const sim::Exchange exchange = LastExchange(1);
  EXPECT_EQ(exchange.payloadBytes, 100000u);
  EXPECT_FALSE(exchange.complete);
  // An upload that was cut off must leave no trace in the state, although 100000 of its bytes were
  // read.
  EXPECT_EQ(terminal->State().softwareImageBytes, 0u);
}

TEST_F(TerminalTest, PlansByCodeOverrideTheRunPlanAndChangeBetweenExchanges) {
  terminal->SetCommandFault(CMD_SYNC_TIME, sim::MakeFaultPlan(sim::Fault::BadStatus, 0));
  // Message plans are keyed by the message's code: 1203 strikes the delete below, while the add
  // just before it still succeeds.
  terminal->SetMessageFault(1203, sim::MakeFaultPlan(sim::Fault::NoMarker));
  EXPECT_EQ(Command(CMD_VERIFY), kStatusOk);
  EXPECT_EQ(Command(CMD_SYNC_TIME, Bytes(16, 1)), Le32(0));
  EXPECT_FALSE(terminal->State().clock.has_value());  // a terminal that reports failure did not set its clock
  EXPECT_EQ(CardReplyText(Message(AddCardText(u"42"))), u"<msg><addcard>1</addcard></msg>");
  EXPECT_EQ(CardReplyText(Message(DeleteCardText(u"42"))), u"<msg><delcard>0</delcard></msg>");
  // The add stored the card and the failed delete must leave it there, so the order of the two
  // messages matters.
  EXPECT_EQ(terminal->State().cards.count(u"42"), 1u);

  // The run plan reaches codes without a plan of their own. Setting it back to None restores
  // CMD_VERIFY but must not clear the plan kept for CMD_SYNC_TIME.
  terminal->SetCommandFault(sim::MakeFaultPlan(sim::Fault::BadStatus, 2));
  EXPECT_EQ(Command(CMD_VERIFY), Le32(2));
  terminal->SetCommandFault(sim::MakeFaultPlan(sim::Fault::None));
  EXPECT_EQ(Command(CMD_VERIFY), kStatusOk);
  EXPECT_EQ(Command(CMD_SYNC_TIME, Bytes(16, 1)), Le32(0));  // its own plan stays
}

// A terminal that refuses chosen cards answers their add as NoMarker does and keeps them out; every other card,
// and the delete of a refused one, goes on as usual, and a plan's timing still applies to the refusal.
TEST_F(TerminalTest, RefusedCardsAreAnsweredWithoutTheMarkerAndNotAdded) {
  sim::TerminalOptions options;
  // Refused cards are given as plain text and compared after the XML is decoded, so the second one
  // matches the message that carries it as 卡&amp;7. The whole text has to match: 130 is accepted
  // although it begins with 13.
  options.refusedCards = {u"13", u"卡&7"};
  // The delay is set for 1201 alone, so the four adds are logged as Delay and the delete, under
  // another code, as None.
  options.messageFaults[1201] = sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, 150);
  Restart(options);
  const struct {
    std::u16string text;
    std::u16string reply;
    sim::Fault logged;
  } cases[] = {
      {AddCardText(u"12"), u"<msg><addcard>1</addcard></msg>", sim::Fault::Delay},
      {AddCardText(u"13"), u"<msg><addcard>0</addcard></msg>", sim::Fault::Delay},
      {AddCardText(u"卡&amp;7"), u"<msg><addcard>0</addcard></msg>", sim::Fault::Delay},
      {AddCardText(u"130"), u"<msg><addcard>1</addcard></msg>", sim::Fault::Delay},
      {DeleteCardText(u"13"), u"<msg><delcard>1</delcard></msg>", sim::Fault::None},
  };
  std::size_t count = 0;
  for (const auto& c : cases) {
    const auto start = Clock::now();
    const Bytes reply = Message(c.text);
    EXPECT_EQ(reply.size(), 104u);
    EXPECT_EQ(CardReplyText(reply), c.reply);
    if (c.logged == sim::Fault::Delay) {
      EXPECT_GE(MsSince(start), 150);
    }
    // The count grows with each message, so LastExchange returns the exchange of this case and not
    // the one before it.
    EXPECT_EQ(LastExchange(++count).fault, c.logged);
  }
  EXPECT_EQ(terminal->State().cards, (std::set<std::u16string>{u"12", u"130"}));

  options.messageFaults.clear();  // without a plan the log names the refusal as the fault it imitates
  Restart(options);
  EXPECT_EQ(CardReplyText(Message(AddCardText(u"13"))), u"<msg><addcard>0</addcard></msg>");
  // Restart begins a new list of exchanges, so counting starts at 1 again.
  EXPECT_EQ(LastExchange(1).fault, sim::Fault::NoMarker);
  EXPECT_TRUE(terminal->State().cards.empty());
}

// A fault draw picks one plan per exchange, both ports alike, and the same seed draws the same faults again.
TEST_F(TerminalTest, DrawnFaultsFollowTheSeedAndAreLogged) {
  sim::TerminalOptions options;
  options.faultDraw.plans = {sim::MakeFaultPlan(sim::Fault::None), sim::MakeFaultPlan(sim::Fault::BadStatus, 0)};
  options.faultDraw.seed = 20240501;
  options.commandFault = sim::MakeFaultPlan(sim::Fault::Silent);  // the draw takes the place of the fixed plans
  constexpr std::size_t kExchanges = 24;
  auto drawnFaults = [&] {
    Restart(options);
    std::vector<sim::Fault> faults;
    for (std::size_t i = 0; i < kExchanges; ++i) {
      // Commands and messages alternate, so one sequence of draws serves both ports. The expected
      // answer is derived from the logged fault: the test fixes no particular draw but requires
      // the reply and the log to agree.
      if (i % 2 == 0) {
        const Bytes reply = Command(CMD_VERIFY);
        const sim::Fault fault = LastExchange(i + 1).fault;
        EXPECT_EQ(reply, fault == sim::Fault::BadStatus ? Le32(0) : kStatusOk) << "exchange " << i;
        faults.push_back(fault);
      } else {
        // The same card is added twelve times in a run, so adding one that is already stored must
        // also answer 1 when no fault was drawn.
        const std::u16string text = CardReplyText(Message(AddCardText(u"7")));
        const sim::Fault fault = LastExchange(i + 1).fault;
        EXPECT_EQ(text, fault == sim::Fault::BadStatus ? u"<msg><addcard>0</addcard></msg>"
                                                       : u"<msg><addcard>1</addcard></msg>")
            << "exchange " << i;
        faults.push_back(fault);
      }
    }
    return faults;
  };
  const std::vector<sim::Fault> first = drawnFaults();
  // The text is taken before the second run at the end, which logs exchanges of its own and would
  // upset the count below.
  const std::string firstLog = log.str();
  const auto bad = static_cast<std::size_t>(std::count(first.begin(), first.end(), sim::Fault::BadStatus));
  // Both plans have to turn up among the 24 draws; a draw stuck on one plan would repeat perfectly
  // and still pass the last check.
  EXPECT_GT(bad, 0u);
  EXPECT_LT(bad, kExchanges);
  std::size_t logged = 0;
  // Starting the next search at + 1 moves past the match just counted; without it the loop would
  // find the same one forever.
  for (std::size_t at = firstLog.find("\"fault\":\"bad-status\""); at != std::string::npos;
       at = firstLog.find("\"fault\":\"bad-status\"", at + 1)) {
    ++logged;
  }
  EXPECT_EQ(logged, bad);
  EXPECT_EQ(drawnFaults(), first);
}

}  // namespace
}  // namespace simtest
