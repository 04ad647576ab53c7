// The message port: the unlock and card frames byte for byte, escaping and the length limit on the wire,
// the 104-byte card reply and its marker, the waits, and the no-listener case.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "message_channel.h"
#include "scripted_peer.h"
#include "sim_fixture.h"
#include "test_support.h"
#include "xml_packet.h"

using protocol::AddCard;
using protocol::DeleteCard;
using protocol::kCardReplySize;
using protocol::kMessageFailed;
using protocol::kMessageNoConnection;
using protocol::kMessageOk;
using protocol::kMessageReplyIncomplete;
using protocol::kUnlockText;
using protocol::SendUnlock;
using protocol::SetTerminalPorts;
using protocol::TerminalPorts;

namespace {

using test::Bytes;
using test::Concat;
using test::Hex;
using test::Stopwatch;
using test::Utf16Le;

using MessageTest = test::SimulatedTerminalTest;

constexpr char kLoopbackIp[] = "127.0.0.1";

// Builds the expected frame from its parts: four fixed bytes, the length, then the text without a
// terminator. Only the two low length bytes are computed, which is enough up to 65535; the longest
// frame here has 1022.
Bytes Frame(std::u16string_view text) {
  // The length counts the 8 header bytes as well as two bytes per UTF-16 unit. The unlock text has
  // 58 units, so 8 + 116 = 124, sent as 7C 00 00 00.
  const std::uint32_t length = static_cast<std::uint32_t>(8 + 2 * text.size());
  return Concat({Hex("34 12 CD AB"),
                 {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), 0, 0},
                 Utf16Le(text)});
}

// The number goes in as given, so a caller passes it already escaped. The fixed text is 87 units,
// which makes an add frame 182 bytes plus two per unit of the number.
std::u16string AddText(std::u16string_view number) {
  return u"<msg><type>1201</type><addcard><c><t>2</t><i>" + std::u16string(number) +
         u"</i><r>0101</r><d></d></c></addcard></msg>";
}

// The fixed text is 60 units, so a delete frame has 128 bytes plus two per unit of the number.
// Frames are compared byte for byte, so both closing msg tags count.
std::u16string DeleteText(std::u16string_view number) {
  return u"<msg><type>1203</type><delcard><i>" + std::u16string(number) + u"</i></delcard></msg></msg>";
}

// A 104-byte card reply: 8 header bytes, then the text, zero behind it.
Bytes CardReply(std::u16string_view text) {
  // The length field holds 0x68, which is 104, the size of the whole reply and not of the text in
  // it.
  Bytes reply = Concat({Hex("34 12 CD AB 68 00 00 00"), Utf16Le(text)});
  // The resize pads a short text and also cuts a long one. 96 bytes, or 48 units, remain for text,
  // and the case with the cut marker depends on that.
  reply.resize(kCardReplySize, 0);
  return reply;
}

// A peer that takes one frame of frameBytes, answers with reply (if any), then waits for the client to close.
test::ScriptedPeer::Script TakeFrameAndAnswer(std::size_t frameBytes, Bytes reply) {
  // The script runs after this function has returned, so it captures its own copies of the size
  // and the reply.
  return [frameBytes, reply](test::PeerConnection& c) {
    c.Read(frameBytes, 3000);
    if (!reply.empty()) c.Write(reply);
  };
}

// The calls under test take an IP but no port, so the port is set for the whole process. The other
// port gets an unused number, and a call that went there would find no listener.
void PointMessagePortAt(std::uint16_t port) { SetTerminalPorts({test::UnusedPort(), port}); }

TEST(MessageWireTest, FramesGoOutExactlyAndNothingElse) {
  // One reply serves the add and the delete cases, because a delete accepts the addcard marker
  // too.
  const Bytes success = CardReply(u"<msg><type>1201</type><addcard>1</addcard></msg>");
  const struct {
    const char* name;
    std::function<std::int32_t()> run;
    Bytes reply;  // the unlock reads none
    Bytes frame;
    // Written apart from Frame, as a check on the helper. Ten characters with five markup
    // characters escape to 30 units, so that add has 182 + 60 = 242 bytes. The longest numbers
    // both reach 1022: 182 + 2 * 420 and 128 + 2 * 447.
    std::size_t size;
  } cases[] = {
      {"unlock", [] { return SendUnlock(kLoopbackIp); }, {},
       Frame(u"<msg><type>1101</type><unlock>8010101010101</unlock></msg>"), 124},
      {"add one digit", [] { return AddCard(kLoopbackIp, u"5"); }, success, Frame(AddText(u"5")), 184},
      {"delete one digit", [] { return DeleteCard(kLoopbackIp, u"5"); }, success, Frame(DeleteText(u"5")), 130},
      {"add eight digits", [] { return AddCard(kLoopbackIp, u"12345678"); }, success, Frame(AddText(u"12345678")), 198},
      {"delete eight digits", [] { return DeleteCard(kLoopbackIp, u"12345678"); }, success, Frame(DeleteText(u"12345678")),
       144},
      {"add with markup characters escaped", [] { return AddCard(kLoopbackIp, u"1<2>&\"3' 4"); }, success,
       Frame(AddText(u"1&lt;2&gt;&amp;&quot;3&apos; 4")), 182 + 2 * 30},
      {"delete with markup characters escaped", [] { return DeleteCard(kLoopbackIp, u"</i>"); }, success,
       Frame(DeleteText(u"&lt;/i&gt;")), 128 + 2 * 10},
      {"add, longest number", [] { return AddCard(kLoopbackIp, std::u16string(420, u'9').c_str()); }, success,
       Frame(AddText(std::u16string(420, u'9'))), 1022},
      {"delete, longest number", [] { return DeleteCard(kLoopbackIp, std::u16string(447, u'9').c_str()); }, success,
       Frame(DeleteText(std::u16string(447, u'9'))), 1022},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.frame.size(), c.size);
    // Each case gets a peer of its own, which reads exactly the expected size before it answers. A
    // frame that is too short therefore never gets its reply.
    test::ScriptedPeer peer(TakeFrameAndAnswer(c.size, c.reply));
    PointMessagePortAt(peer.Port());
    EXPECT_EQ(c.run(), kMessageOk);
    peer.Finish();
    // Everything the client sent until it closed: the frame, no terminator, no fill.
    EXPECT_EQ(peer.Received(), c.frame) << test::ToHex(peer.Received());
    EXPECT_TRUE(peer.ClientClosed());
  }
  // Puts the default ports back, since the setting would otherwise carry over into later tests.
  SetTerminalPorts(TerminalPorts{});
}

TEST(MessageWireTest, CardReplyMarker) {
  const std::u16string marker = u"<addcard>1</addcard>";
  const std::u16string delMarker = u"<delcard>1</delcard>";
  // The marker has 20 units. Behind 28 blanks it ends at 8 + 2 * 48 = 104, the last byte; behind
  // 29 it loses its final unit. The text with a NUL is built with an explicit length of 3, or the
  // NUL would be dropped.
  const struct {
    const char* name;
    Bytes reply;
    // The same reply can mean different things: a delete takes either marker as success, an add
    // only its own.
    std::int32_t add, del;
  } cases[] = {
      {"marker first", CardReply(marker), kMessageOk, kMessageOk},
      {"marker in the middle", CardReply(u"<msg><type>12</type>" + marker), kMessageOk, kMessageOk},
      {"marker ends on the last byte, no NUL", CardReply(std::u16string(28, u' ') + marker), kMessageOk, kMessageOk},
      {"delete marker", CardReply(delMarker), kMessageFailed, kMessageOk},
      {"no marker", CardReply(u"<msg><addcard>0</addcard></msg>"), kMessageFailed, kMessageFailed},
      {"marker behind a NUL", CardReply(std::u16string(u"ok\0", 3) + marker), kMessageFailed, kMessageFailed},
      {"marker cut by the end of the reply", CardReply(std::u16string(29, u' ') + marker), kMessageFailed,
       kMessageFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A reply of full size makes sure that a failure below comes from the marker and not from
    // missing bytes.
    ASSERT_EQ(c.reply.size(), kCardReplySize);
    for (const bool deleting : {false, true}) {
      SCOPED_TRACE(deleting ? "delete" : "add");
      // The frame sizes for a one-digit number: 128 + 2 for the delete and 182 + 2 for the add.
      const std::size_t frame = deleting ? 130 : 184;
      test::ScriptedPeer peer(TakeFrameAndAnswer(frame, c.reply));
      PointMessagePortAt(peer.Port());
      EXPECT_EQ(deleting ? DeleteCard(kLoopbackIp, u"5") : AddCard(kLoopbackIp, u"5"), deleting ? c.del : c.add);
      peer.Finish();
      EXPECT_TRUE(peer.ClientClosed());
    }
  }
  SetTerminalPorts(TerminalPorts{});
}

TEST_F(MessageTest, UnlockAndCardsAgainstTheTerminal) {
  EXPECT_EQ(SendUnlock(kLoopbackIp), kMessageOk);
  EXPECT_EQ(AddCard(kLoopbackIp, u"12345678"), kMessageOk);
  EXPECT_EQ(AddCard(kLoopbackIp, u"a&b"), kMessageOk);
  // The unlock returns without waiting for a reply, so the terminal may still be busy when the
  // calls are done. Its state is read only after all three exchanges have ended.
  EXPECT_TRUE(Terminal().WaitForExchanges(3, 5000));
  EXPECT_EQ(Terminal().State().cards.count(u"12345678"), 1u);
  const Stopwatch watch;
  EXPECT_EQ(DeleteCard(kLoopbackIp, u"12345678"), kMessageOk);
  EXPECT_GE(watch.Seconds(), 0.099) << "the delete pauses 100 ms before it reads the reply";
  ASSERT_TRUE(Terminal().WaitForExchanges(4, 5000));
  const sim::TerminalState state = Terminal().State();
  EXPECT_EQ(state.unlocks, 1);
  EXPECT_EQ(state.cards.count(u"12345678"), 0u);

  // Exchanges are listed as their connections ended, which need not be the order they began.
  std::vector<std::u16string> texts;
  for (const sim::Exchange& exchange : Terminal().Exchanges()) texts.push_back(exchange.xmlText);
  std::sort(texts.begin(), texts.end());
  // The exchanges keep the text as it was sent, so the card a&b is expected in its escaped form.
  std::vector<std::u16string> expected = {std::u16string(kUnlockText), AddText(u"12345678"), AddText(u"a&amp;b"),
                                          DeleteText(u"12345678")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(texts, expected);
}

TEST_F(MessageTest, CardNumberTooLongIsRefusedBeforeConnecting) {
  // The limit applies to the escaped number, 420 units for an add and 447 for a delete. 85
  // ampersands are far below 420 as typed but become 85 * 5 = 425, and 75 quotes become 75 * 6 =
  // 450.
  const struct {
    const char* name;
    std::u16string number;
    bool deleting;
  } cases[] = {
      {"add, 421 digits", std::u16string(421, u'1'), false},
      {"add, 85 ampersands (425 escaped)", std::u16string(85, u'&'), false},
      {"delete, 448 digits", std::u16string(448, u'1'), true},
      {"delete, 75 quotes (450 escaped)", std::u16string(75, u'"'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int descriptors = test::OpenDescriptorCount();
    const std::int32_t result =
        c.deleting ? DeleteCard(kLoopbackIp, c.number.c_str()) : AddCard(kLoopbackIp, c.number.c_str());
    EXPECT_EQ(result, kMessageFailed);
    // Compared at once, without waiting for descriptors to close, because a refused call must not
    // leave a socket behind.
    EXPECT_EQ(test::OpenDescriptorCount(), descriptors);
  }
  EXPECT_TRUE(Terminal().Exchanges().empty()) << "nothing may reach the terminal";
}

TEST_F(MessageTest, CardReplyFaults) {
  const struct {
    const char* name;
    sim::FaultPlan plan;
    std::int32_t expected;
    double minSeconds, maxSeconds;  // for the add; the delete adds its 100 ms pause
  } cases[] = {
      {"complete reply without the marker", {sim::Fault::NoMarker, 0, 0, 0}, kMessageFailed, 0, 1},
      {"reply in pieces", {sim::Fault::ReplyInPieces, 0, 0, 300}, kMessageOk, 0.28, 1.5},
      {"60 bytes, then closed", {sim::Fault::ShortReply, 0, 60, 0}, kMessageReplyIncomplete, 0, 1},
      {"closed after the frame header", {sim::Fault::CloseAfterHeader, 0, 0, 0}, kMessageReplyIncomplete, 0, 1},
      {"nothing for 3 s", {sim::Fault::Silent, 0, 0, 0}, kMessageReplyIncomplete, 2.9, 4.5},
  };
  // Counts on across all cases, since the terminal's list of exchanges is not emptied between
  // them.
  std::size_t exchanges = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal().SetMessageFault(c.plan);
    for (const bool deleting : {false, true}) {
      SCOPED_TRACE(deleting ? "delete" : "add");
      const int descriptors = test::OpenDescriptorCount();
      const Stopwatch watch;
      EXPECT_EQ(deleting ? DeleteCard(kLoopbackIp, u"12345678") : AddCard(kLoopbackIp, u"12345678"), c.expected);
      // Taken before the waits below, so that only the call itself is timed.
      const double seconds = watch.Seconds();
      // The delete's 100 ms pause may overlap a slow reply, so it only raises the lower bound.
      EXPECT_GE(seconds, std::max(c.minSeconds, deleting ? 0.099 : 0.0));
      EXPECT_LE(seconds, c.maxSeconds + (deleting ? 0.1 : 0));
      EXPECT_TRUE(Terminal().WaitForExchanges(++exchanges, 2000)) << "the connection has ended";
      EXPECT_TRUE(test::DescriptorsBackTo(descriptors));
    }
  }
}

TEST_F(MessageTest, UnlockNeedsNoReader) {
  for (const sim::Fault fault : {sim::Fault::ReadNothing, sim::Fault::Silent}) {
    Terminal().SetMessageFault({fault, 0, 0, 0});
    const Stopwatch watch;
    // Success here means that the frame was sent. It does not say that the terminal read it or
    // opened anything.
    EXPECT_EQ(SendUnlock(kLoopbackIp), kMessageOk);
    EXPECT_LT(watch.Seconds(), 1.0) << "no reply is awaited";
  }
  // Winsock cannot show a close queued behind bytes nobody read, so there the terminal that reads nothing
  // holds its connection until its request deadline; only the silent terminal's end shows in time.
  EXPECT_TRUE(ConnectionEnded(test::kWinsock ? 1 : 2));
}

TEST(MessageNoListenerTest, AllThreeGiveMinusOne) {
  PointMessagePortAt(test::UnusedPort());
  const int descriptors = test::OpenDescriptorCount();
  const struct {
    const char* name;
    std::int32_t (*run)();
    // Add and delete limit their connect time, so under Winsock, where a refused connect is not
    // reported at once, they take about 3 s. The unlock has no such limit, and its time there is
    // not checked.
    bool boundedConnect;
  } cases[] = {
      {"unlock", [] { return SendUnlock(kLoopbackIp); }, false},
      {"add", [] { return AddCard(kLoopbackIp, u"12345678"); }, true},
      {"delete", [] { return DeleteCard(kLoopbackIp, u"12345678"); }, true},
  };
  // The start value 99 differs from the expected code, so a slot that was not filled fails the
  // check.
  std::vector<std::int32_t> results(3, 99);
  std::vector<double> seconds(3, 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 3; ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own slots, and these are read after the join, so no lock is needed. Running together,
    // the slow connects overlap.
    threads.emplace_back([&, i] {
      const Stopwatch watch;
      results[i] = cases[i].run();
      seconds[i] = watch.Seconds();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(results[i], kMessageNoConnection);
    if (test::kWinsock && cases[i].boundedConnect) {
      EXPECT_GE(seconds[i], 2.9);
      EXPECT_LE(seconds[i], 4.5);
    } else if (!test::kWinsock) {
      EXPECT_LT(seconds[i], 1.0);
    }
  }
  EXPECT_TRUE(test::DescriptorsBackTo(descriptors));
  // These texts have four groups but name no address, and the callers get the same code as for a
  // terminal that does not listen.
  for (const char* ip : {"999.999.999.999", "127.0.0.256"}) {
    SCOPED_TRACE(ip);
    EXPECT_EQ(SendUnlock(ip), kMessageNoConnection);
    EXPECT_EQ(AddCard(ip, u"1"), kMessageNoConnection);
    EXPECT_EQ(DeleteCard(ip, u"1"), kMessageNoConnection);
  }
  SetTerminalPorts(TerminalPorts{});
}

}  // namespace
