// The door-opening and card buttons on the message port: frames on the wire, replies and messages.
#include <gtest/gtest.h>

#include "loopback_terminal.h"
#include "resource.h"
#include "shared_tool_test.h"
#include "wire_bytes.h"

namespace {

// Clicks the tool's unlock, add-card and delete-card buttons and checks both the message box that
// answers and what a simulated terminal on a loopback address received. Expected message texts are
// built here independently of the tool and compared byte for byte through ExpectFrame. Tests of
// refused input instead check that the terminal stays quiet. A test sets the target address and
// card field before it clicks, because the tool reads both from its dialog.
const std::u16string kUnlockText = u"<msg><type>1101</type><unlock>8010101010101</unlock></msg>";
const std::wstring kNoDevice = L"连接设备失败!";

// The number must already be escaped. The text around it takes 87 UTF-16 units, so 8 digits give
// 95 units and a frame of 8 + 2 * 95 = 198 bytes.
std::u16string AddCardText(const std::u16string& escapedNumber) {
  return u"<msg><type>1201</type><addcard><c><t>2</t><i>" + escapedNumber +
         u"</i><r>0101</r><d></d></c></addcard></msg>";
}

// Here 60 units surround the number, counting both closing msg tags, so 8 digits give 8 + 2 * 68 =
// 144 bytes.
std::u16string DeleteCardText(const std::u16string& escapedNumber) {
  return u"<msg><type>1203</type><delcard><i>" + escapedNumber + u"</i></delcard></msg></msg>";
}

class CardTest : public SharedToolTest {
 protected:
  // The frame as the terminal must have received it: header with the whole length, then the text.
  static void ExpectFrame(const sim::Exchange& exchange, std::uint32_t type, const std::u16string& text) {
    EXPECT_EQ(exchange.port, sim::Port::Message);
    EXPECT_EQ(exchange.code, type);
    EXPECT_TRUE(exchange.complete) << exchange.error;
    // The length in the header covers its own 8 bytes plus two bytes for each UTF-16 unit of the
    // text.
    EXPECT_EQ(ToHex(exchange.header), ToHex(FrameHeader(static_cast<std::uint32_t>(8 + 2 * text.size()))));
    EXPECT_EQ(ToHex(exchange.payload, 4096), ToHex(Utf16Le(text), 4096));
  }
};

TEST_F(CardTest, UnlockSendsTheFixedFrame) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText(), 0);  // the type plays no part in the message
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_UNLOCK), OkBox(L"开锁成功!"));
  const auto exchanges = terminal.ExchangesAfter(1);
  ASSERT_EQ(exchanges.size(), 1u);
  ExpectFrame(exchanges[0], 1101, kUnlockText);
  // A literal total checks the length formula independently: the text has 58 units, and 8 + 2 * 58
  // = 124.
  EXPECT_EQ(exchanges[0].header.size() + exchanges[0].payload.size(), 124u);
  EXPECT_EQ(terminal.Sim().State().unlocks, 1);
}

// The success box for unlocking does not depend on the terminal reading the frame, unlike the card
// buttons, which report bad replies as failures.
TEST_F(CardTest, UnlockSucceedsEvenWhenTheTerminalReadsNothing) {
  sim::TerminalOptions options;
  options.messageFault = sim::MakeFaultPlan(sim::Fault::ReadNothing);
  LoopbackTerminal terminal(options);
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_UNLOCK), OkBox(L"开锁成功!"));
}

TEST_F(CardTest, NobodyListeningIsReportedAsNoDeviceByAllThree) {
  // No terminal is started on this address, so the connection has nobody to answer it.
  Tool().SetTarget(ToWide(NextLoopbackAddress()));
  // Without a number, the card buttons would stop at the empty-field message and never try to
  // connect.
  Dialog().SetText(IDC_CARD_NUMBER, L"12345678");
  for (int button : {IDC_UNLOCK, IDC_ADD_CARD, IDC_DELETE_CARD}) {
    SCOPED_TRACE(button);
    EXPECT_EQ(Tool().ClickAndAnswer(button), ErrorBox(kNoDevice));
  }
}

// A card number as typed, what goes into the message, and the frame size that follows.
struct CardCase {
  const char* name;
  std::wstring typed;
  std::u16string inMessage;
};
// GoogleTest finds this by argument type and prints the case's name in its output instead of the
// raw bytes of the struct.
void PrintTo(const CardCase& tested, std::ostream* out) { *out << tested.name; }

class CardNumberTest : public CardTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(CardNumberTest, IsAddedAndDeletedByItsFrames) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  ASSERT_TRUE(Dialog().SetText(IDC_CARD_NUMBER, GetParam().typed));

  EXPECT_EQ(Tool().ClickAndAnswer(IDC_ADD_CARD), OkBox(L"添加卡成功!"));
  EXPECT_EQ(terminal.Sim().State().cards.size(), 1u);
  // Deletes with the text still in the field from the add, so this step also relies on the tool
  // not clearing it.
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_DELETE_CARD), OkBox(L"删除卡成功!"));
  EXPECT_TRUE(terminal.Sim().State().cards.empty());

  const auto exchanges = terminal.ExchangesAfter(2);
  ASSERT_EQ(exchanges.size(), 2u);
  ExpectFrame(exchanges[0], 1201, AddCardText(GetParam().inMessage));
  ExpectFrame(exchanges[1], 1203, DeleteCardText(GetParam().inMessage));
  EXPECT_EQ(Dialog().Text(IDC_CARD_NUMBER), GetParam().typed) << "the field keeps its text";
}

// Blanks are sent untrimmed and do not count as an empty field. In the markup case 8 typed
// characters become 28 units, making the add frame 8 + 2 * (87 + 28) = 238 bytes. The longest case
// fills 87 + 420 = 507 units, a frame of 1022 bytes.
INSTANTIATE_TEST_SUITE_P(
    Numbers, CardNumberTest,
    ::testing::Values(CardCase{"EightDigits", L"12345678", u"12345678"},  // frames of 198 and 144 bytes
                      CardCase{"OneDigit", L"7", u"7"},                   // frames of 184 and 130 bytes
                      CardCase{"OnlyBlanksAreANumber", L"   ", u"   "},
                      CardCase{"MarkupIsEscaped", L"1<2&3>'\"", u"1&lt;2&amp;3&gt;&apos;&quot;"},
                      CardCase{"LongestAddable", std::wstring(420, L'9'), std::u16string(420, u'9')}),
    ByName());

TEST_F(CardTest, AnEmptyCardFieldIsRefusedBeforeAnythingIsSent) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  Dialog().SetText(IDC_CARD_NUMBER, L"");
  for (int button : {IDC_ADD_CARD, IDC_DELETE_CARD}) {
    SCOPED_TRACE(button);
    EXPECT_EQ(Tool().ClickAndAnswer(button), OkBox(L"卡号为空,请输入卡号!"));
  }
  EXPECT_TRUE(terminal.StaysQuiet());
}

// With both fields empty, either message could apply; the address is checked first and its message
// must be the only one.
TEST_F(CardTest, TheIpMessageComesBeforeTheCardMessage) {
  Tool().SetTarget(L"");
  Dialog().SetText(IDC_CARD_NUMBER, L"");
  for (int button : {IDC_ADD_CARD, IDC_DELETE_CARD}) {
    SCOPED_TRACE(button);
    EXPECT_EQ(Tool().ClickAndAnswer(button), OkBox(L"请输入终端IP地址!"));
    EXPECT_TRUE(Tool().IdleWithoutBox()) << "a second message followed";
    // Clears a wrongly shown second box so that it cannot disturb the next button's check.
    Tool().DismissStrayBoxes();
  }
}

TEST_F(CardTest, CardNumbersThatDoNotFitTheFrameAreRefused) {
  struct TooLong {
    const char* name;
    int button;
    std::wstring number;
  };
  // The first two cases are one character past the limit: 87 + 421 and 60 + 448 both make 508
  // units, a frame of 1024 bytes. The third shows that the limit applies after escaping, as only
  // 85 characters are typed.
  const TooLong cases[] = {
      {"Add421", IDC_ADD_CARD, std::wstring(421, L'1')},
      {"Delete448", IDC_DELETE_CARD, std::wstring(448, L'1')},
      {"AddLongOnceEscaped", IDC_ADD_CARD, std::wstring(85, L'&')},  // 85 x "&amp;" = 425 units
  };
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  for (const auto& tooLong : cases) {
    SCOPED_TRACE(tooLong.name);
    Dialog().SetText(IDC_CARD_NUMBER, tooLong.number);
    EXPECT_EQ(Tool().ClickAndAnswer(tooLong.button), OkBox(L"卡号过长,请检查输入!"));
  }
  EXPECT_TRUE(terminal.StaysQuiet());
}

// The delete message has less text around the number, so it takes 447 characters where adding
// takes 420; both end at 507 units and 1022 bytes.
TEST_F(CardTest, TheLongestDeletableNumberIsSent) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  const std::u16string number(447, u'4');
  Dialog().SetText(IDC_CARD_NUMBER, std::wstring(447, L'4'));
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_DELETE_CARD), OkBox(L"删除卡成功!"));
  const auto exchanges = terminal.ExchangesAfter(1);
  ASSERT_EQ(exchanges.size(), 1u);
  ExpectFrame(exchanges[0], 1203, DeleteCardText(number));
}

// Replies that are no success, per button.
struct ReplyCase {
  const char* name;
  sim::FaultPlan plan;
};
void PrintTo(const ReplyCase& tested, std::ostream* out) { *out << tested.name; }

class CardReplyTest : public CardTest, public ::testing::WithParamInterface<ReplyCase> {};

// The terminal is listening here, so the expected boxes name the failed operation, not a missing
// device. Each button has its own failure text, and the delete is tried even though the add was
// reported as failed.
TEST_P(CardReplyTest, IsReportedAsAFailedCardOperation) {
  sim::TerminalOptions options;
  options.messageFault = GetParam().plan;
  LoopbackTerminal terminal(options);
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  Dialog().SetText(IDC_CARD_NUMBER, L"12345678");
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_ADD_CARD), ErrorBox(L"添加卡失败!"));
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_DELETE_CARD), ErrorBox(L"删除卡失败!"));
}

INSTANTIATE_TEST_SUITE_P(Replies, CardReplyTest,
                         ::testing::Values(ReplyCase{"WithoutMarker", sim::MakeFaultPlan(sim::Fault::NoMarker)},
                                           ReplyCase{"SixtyBytesThenClose", sim::MakeFaultPlan(sim::Fault::ShortReply, 0, 60)},
                                           ReplyCase{"ClosesAfterFrameHeader",
                                                     sim::MakeFaultPlan(sim::Fault::CloseAfterHeader)}),
                         ByName());

}  // namespace
