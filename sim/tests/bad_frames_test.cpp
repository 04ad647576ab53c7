// Bad frames on both ports: the simulator logs why, closes the connection without a reply, and serves the next one.
#include <gtest/gtest.h>

#include "command_header.h"
#include "terminal_fixture.h"

using protocol::CMD_SET_ADDRESS;
using protocol::CMD_SYNC_TIME;
using protocol::CMD_UPGRADE_NETCFG;
using protocol::CMD_UPGRADE_SOFTWARE;
using protocol::CMD_VERIFY;
using protocol::CommandHeader;

namespace simtest {
namespace {

// Sends malformed and truncated requests to a simulated terminal and checks the error recorded for
// each. The parameterised test takes one BadFrame per case: it sends the bytes, expects a close
// with no reply, finds the error text in both the exchange and the log, then makes a valid request
// on the same port. The remaining tests drop the client in mid-request and check the byte counts
// in the error. Error texts are matched as substrings, so their surrounding wording may change.
struct BadFrame {
  const char* name;
  sim::Port port;
  Bytes bytes;
  const char* error;  // a part of the exchange's error text
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadFrame's namespace;
// failures then show the case's name instead of a dump of the struct.
void PrintTo(const BadFrame& frame, std::ostream* out) { *out << frame.name; }

Bytes HeaderWithoutTerminator() {
  // 64 bytes of type code and two 4-byte fields make a whole 72-byte header, so the missing
  // terminator is the error met, not a short header.
  Bytes header(64, 0x41);  // 32 code units 'AA', no NUL among them
  return Join({header, Le32(CMD_VERIFY), Le32(0)});
}

// The length counts these 8 bytes as well as the text: 10 announces 2 text bytes.
Bytes FrameHeader(std::uint32_t magic, std::uint32_t length) { return Join({Le32(magic), Le32(length)}); }

class BadFrameTest : public TerminalTest, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(BadFrameTest, IsLoggedAndClosedAndTheNextConnectionIsServed) {
  const BadFrame& frame = GetParam();
  const bool command = frame.port == sim::Port::Command;
  {
    RawClient client;
    ASSERT_TRUE(client.Connect(command ? terminal->CommandPort() : terminal->MessagePort()));
    ASSERT_TRUE(client.Send(frame.bytes));
    Bytes reply;
    EXPECT_TRUE(client.SeesClose(2000, &reply));
    EXPECT_TRUE(reply.empty());
  }
  const sim::Exchange bad = LastExchange(1);
  EXPECT_NE(bad.error.find(frame.error), std::string::npos) << bad.error;
  EXPECT_NE(log.str().find(frame.error), std::string::npos) << log.str();

  // The follow-up uses the port that got the bad frame, since the other port would prove nothing
  // about this one recovering.
  if (command) {
    EXPECT_EQ(Command(CMD_VERIFY), kStatusOk);
  } else {
    EXPECT_EQ(CardReplyText(Message(AddCardText(u"7"))), u"<msg><addcard>1</addcard></msg>");
  }
  EXPECT_TRUE(LastExchange(2).error.empty());
}

// Several cases send a header alone, so the announced length must be rejected before any payload
// arrives: 200u << 20 is the 209715200 in the expected text. Length 11 leaves 3 text bytes, which
// is no whole number of UTF-16 units, while 0x7FFFFFFE is even, so only its size can be at fault.
// The lambda turns each name into part of the test's name, so names must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    BothPorts, BadFrameTest,
    ::testing::Values(
        BadFrame{"TypeCodeWithoutTerminator", sim::Port::Command, HeaderWithoutTerminator(), "without terminator"},
        BadFrame{"UnknownCommand", sim::Port::Command, CommandHeader(0x1000000A, 0), "unknown command 0x1000000A"},
        BadFrame{"HugePayloadLength", sim::Port::Command, CommandHeader(CMD_UPGRADE_SOFTWARE, 0xFFFFFFFFu),
                 "beyond the limit"},
        BadFrame{"TimeRecordOfWrongSize", sim::Port::Command,
                 Join({CommandHeader(CMD_SYNC_TIME, 8), Bytes(8, 1)}), "takes 16"},
        BadFrame{"PayloadOnVerify", sim::Port::Command, Join({CommandHeader(CMD_VERIFY, 4), Bytes(4, 1)}), "takes 0"},
        BadFrame{"AddressWithoutTerminator", sim::Port::Command,
                 Join({CommandHeader(CMD_SET_ADDRESS, 4), Utf16Le(u"12")}), "without a UTF-16 terminator"},
        BadFrame{"AddressTextOverTheLimit", sim::Port::Command, CommandHeader(CMD_SET_ADDRESS, 200u << 20),
                 "address text of 209715200 bytes beyond the limit of 1024 bytes"},
        BadFrame{"WrongMagic", sim::Port::Message, Join({FrameHeader(0x1234ABCD, 10), Bytes(2, 0x31)}),
                 "wrong magic 0x1234ABCD"},
        BadFrame{"LengthBelowHeader", sim::Port::Message, FrameHeader(0xABCD1234, 4), "frame length 4"},
        BadFrame{"OddLength", sim::Port::Message, Join({FrameHeader(0xABCD1234, 11), Bytes(3, 0x31)}),
                 "frame length 11"},
        BadFrame{"HugeLength", sim::Port::Message, FrameHeader(0xABCD1234, 0x7FFFFFFE), "frame length 2147483646"},
        BadFrame{"NoType", sim::Port::Message, Frame(u"<msg><unlock>1</unlock></msg>"), "no <type>"},
        BadFrame{"UnknownType", sim::Port::Message, Frame(u"<msg><type>1301</type></msg>"), "unknown message type 1301"},
        BadFrame{"CardWithoutNumber", sim::Port::Message, Frame(u"<msg><type>1201</type><addcard></addcard></msg>"),
                 "no card number"},
        BadFrame{"CardWithBareAmpersand", sim::Port::Message, Frame(AddCardText(u"1&2")), "five XML entities"},
        BadFrame{"CardWithBareAngle", sim::Port::Message, Frame(AddCardText(u"1>2")), "bare '<' or '>'"}),
    [](const ::testing::TestParamInfo<BadFrame>& param) { return std::string(param.param.name); });

// A client that gives up in the middle: nothing to close from the simulator's side, but the cut is logged.
TEST_F(TerminalTest, RequestsCutShortByTheClientAreLogged) {
  struct Cut {
    sim::Port port;
    Bytes bytes;
    const char* error;
  };
  // Each entry stops in a different part of a request: command header, command payload, frame
  // header, frame text. In the last one, a length of 124 less the 8 header bytes announces 116
  // text bytes, of which 20 are sent.
  const Cut cuts[] = {
      {sim::Port::Command, Bytes(40, 0), "header cut short after 40 of 72 bytes"},
      {sim::Port::Command, Join({CommandHeader(CMD_UPGRADE_NETCFG, 100), Bytes(10, 7)}),
       "payload cut short after 10 of 100 bytes"},
      {sim::Port::Message, Bytes(5, 0x34), "frame header cut short after 5 of 8 bytes"},
      {sim::Port::Message, Join({Le32(0xABCD1234u), Le32(124), Bytes(20, 0x41)}), "frame text cut short after 20 of 116"},
  };
  std::size_t count = 0;
  for (const Cut& cut : cuts) {
    {
      // The client's destruction at the end of this scope cuts the connection; while it stayed
      // open, the terminal would go on waiting for the missing bytes.
      RawClient client;
      ASSERT_TRUE(client.Connect(cut.port == sim::Port::Command ? terminal->CommandPort() : terminal->MessagePort()));
      ASSERT_TRUE(client.Send(cut.bytes));
    }
    // All cuts go to the same terminal and its exchanges add up, so the first cut looks for 1 and
    // the fourth for 4.
    const sim::Exchange exchange = LastExchange(++count);
    EXPECT_NE(exchange.error.find(cut.error), std::string::npos) << exchange.error;
    EXPECT_FALSE(exchange.complete);
  }
  EXPECT_EQ(Command(CMD_VERIFY), kStatusOk);
}

// The limit leaves room for a 256 MiB image: 512 MiB announced is taken, and only the missing bytes are an error.
TEST_F(TerminalTest, AnnouncedPayloadOf512MiBIsAccepted) {
  {
    RawClient client;
    ASSERT_TRUE(client.Connect(terminal->CommandPort()));
    // 512u << 20 is 536870912, the same value as kDefaultMaxPayloadBytes, so the length sits
    // exactly on the default limit. Ten payload bytes are enough: an error about a payload cut
    // short, not one beyond the limit, shows that the length was taken.
    ASSERT_TRUE(client.Send(Join({CommandHeader(CMD_UPGRADE_SOFTWARE, 512u << 20), Bytes(10, 1)})));
  }
  const sim::Exchange exchange = LastExchange(1);
  EXPECT_NE(exchange.error.find("payload cut short after 10 of 536870912 bytes"), std::string::npos) << exchange.error;
}

}  // namespace
}  // namespace simtest
