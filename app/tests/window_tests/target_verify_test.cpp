// The IP field and the device type as every device button reads them, and the "设备验证" button.
#include <gtest/gtest.h>

#include "loopback_terminal.h"
#include "resource.h"
#include "shared_tool_test.h"
#include "wire_bytes.h"


namespace {

// Drives the IP field, the device type list and the verify button, and checks both the message box
// and what reached a simulated terminal on a loopback address. The fixture selects a known device
// type, then each test fills in its target, clicks and compares the box it read with an expected
// one. Input refused before sending gives an OkBox with its own text, while a failed connection or
// answer gives an ErrorBox. Tests that run a terminal also check the command header it received,
// or that nothing arrived.
constexpr std::uint32_t kCmdVerify = 0x10000000;

const std::wstring kNoIp = L"请输入终端IP地址!";
const std::wstring kBadIp = L"IP格式错误,请重新输入!";
const std::wstring kVerified = L"系统验证成功!";
const std::wstring kNotVerified = L"连接验证失败!";

class TargetTest : public SharedToolTest {
 protected:
  // The tool is shared, so an earlier test may have left another type selected, or none; entry 1
  // is selected again before each test.
  void SetUp() override {
    SharedToolTest::SetUp();
    ASSERT_TRUE(Dialog().SelectComboEntry(IDC_DEVICE_TYPE, 1));
  }
};

// IP texts that the shape check refuses before anything is sent.
struct RefusedIp {
  const wchar_t* ip;
  const std::wstring* message;
};
// GoogleTest finds this overload by the argument's type. Printing the text quoted keeps the empty
// and blank cases readable.
void PrintTo(const RefusedIp& tested, std::ostream* out) { *out << testing::PrintToString(std::wstring(tested.ip)); }

class RefusedIpTest : public TargetTest, public ::testing::WithParamInterface<RefusedIp> {};

TEST_P(RefusedIpTest, IsRefusedWithItsMessage) {
  ASSERT_TRUE(Dialog().SetText(IDC_DEVICE_IP, GetParam().ip));
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_VERIFY), OkBox(*GetParam().message));
}

// Only the empty field gets the "no IP" text; three blanks already count as a malformed address.
// The other rows have too few or too many groups, an empty first or last group, four digits in a
// group, a blank at either end, or a wrong character.
INSTANTIATE_TEST_SUITE_P(IpTable, RefusedIpTest,
                         ::testing::Values(RefusedIp{L"", &kNoIp}, RefusedIp{L"   ", &kBadIp},
                                           RefusedIp{L".1.2.3", &kBadIp}, RefusedIp{L"1.2.3.", &kBadIp},
                                           RefusedIp{L"1.2.3", &kBadIp}, RefusedIp{L"1.2.3.4.5", &kBadIp},
                                           RefusedIp{L"1234.1.1.1", &kBadIp}, RefusedIp{L"1.2.3.4567", &kBadIp},
                                           RefusedIp{L" 127.0.0.1", &kBadIp}, RefusedIp{L"127.0.0.1 ", &kBadIp},
                                           RefusedIp{L"1,2,3,4", &kBadIp}, RefusedIp{L"127.0.0.x", &kBadIp}));

// Texts that pass the shape check but name no address: they reach the connection, which fails with nothing
// sent.
class ShapeOnlyIpTest : public TargetTest, public ::testing::WithParamInterface<const wchar_t*> {};

// The ErrorBox is the proof that the text passed the shape check, since a refusal would have given
// an OkBox with kBadIp.
TEST_P(ShapeOnlyIpTest, PassesTheCheckAndFailsToConnect) {
  ASSERT_TRUE(Dialog().SetText(IDC_DEVICE_IP, GetParam()));
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_VERIFY), ErrorBox(kNotVerified));
}

// Three digits above 255 and empty groups in the middle get through, while the table above has an
// empty first or last group refused.
INSTANTIATE_TEST_SUITE_P(IpTable, ShapeOnlyIpTest, ::testing::Values(L"999.999.999.999", L"127..0.1", L"127...1"));

// Leading zeros are accepted by the shape check, and each group is read as a decimal number: the terminal
// typed is the terminal contacted, never the one an octal reading would name.
struct LeadingZeroCase {
  const wchar_t* typed;
  const char* meant;       // where the verification must arrive
  const char* octalRead;   // where an octal reading of the groups would have sent it
};
void PrintTo(const LeadingZeroCase& tested, std::ostream* out) {
  *out << testing::PrintToString(std::wstring(tested.typed));
}

class LeadingZeroTest : public TargetTest, public ::testing::WithParamInterface<LeadingZeroCase> {};

TEST_P(LeadingZeroTest, ReachesTheDecimalAddressOnly) {
  // Terminals listen at both addresses, so that a wrong reading is seen to arrive at the other one
  // instead of showing only as a failed connect.
  LoopbackTerminal meant(GetParam().meant, {});
  LoopbackTerminal octal(GetParam().octalRead, {});
  ASSERT_TRUE(meant.Started());
  ASSERT_TRUE(octal.Started());
  ASSERT_TRUE(Dialog().SetText(IDC_DEVICE_IP, GetParam().typed));
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_VERIFY), OkBox(kVerified));
  EXPECT_EQ(meant.ExchangesAfter(1).size(), 1u);
  EXPECT_TRUE(octal.StaysQuiet());
}

// In the first row 010 is ten in decimal but eight in octal. In the second, 077 is 77 against 63
// and 020 is 20 against 16, while 000 is zero either way.
INSTANTIATE_TEST_SUITE_P(IpTable, LeadingZeroTest,
                         ::testing::Values(LeadingZeroCase{L"127.0.0.010", "127.0.0.10", "127.0.0.8"},
                                           LeadingZeroCase{L"127.000.077.020", "127.0.77.20", "127.0.63.16"}));

// Each device type goes into the command header as its one-digit code.
struct TypeCodeCase {
  int index;
  std::u16string code;
};
void PrintTo(const TypeCodeCase& tested, std::ostream* out) { *out << "type index " << tested.index; }

class DeviceTypeTest : public TargetTest, public ::testing::WithParamInterface<TypeCodeCase> {};

TEST_P(DeviceTypeTest, SendsItsCodeInTheHeader) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText(), GetParam().index);
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_VERIFY), OkBox(kVerified));
  const auto exchanges = terminal.ExchangesAfter(1);
  ASSERT_EQ(exchanges.size(), 1u);
  // The last argument is the payload length: verification sends a header and nothing after it.
  EXPECT_EQ(ToHex(exchanges[0].header), ToHex(CommandHeader(GetParam().code, kCmdVerify, 0)));
  EXPECT_TRUE(exchanges[0].payload.empty());
}

// The code is not simply the index plus one: that holds up to index 2, which sends 3, but index 3
// sends 6 and index 4 sends 7.
INSTANTIATE_TEST_SUITE_P(TypeCodes, DeviceTypeTest,
                         ::testing::Values(TypeCodeCase{0, u"1"}, TypeCodeCase{1, u"2"}, TypeCodeCase{2, u"3"},
                                           TypeCodeCase{3, u"6"}, TypeCodeCase{4, u"7"}));

TEST_F(TargetTest, NoDeviceTypeSelectedIsRefusedAndNothingIsSent) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText(), -1);
  // SetTarget returns nothing, so this confirms that -1 really cleared the selection; CB_ERR is
  // what a combo box reports when no entry is selected.
  ASSERT_EQ(Dialog().ComboSelection(IDC_DEVICE_TYPE), CB_ERR);
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_VERIFY), OkBox(L"请选择设备类型!"));
  EXPECT_TRUE(terminal.StaysQuiet());
}

TEST_F(TargetTest, VerifyWithNobodyListeningFails) {
  // The address is taken without starting a terminal on it.
  Tool().SetTarget(ToWide(NextLoopbackAddress()));
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_VERIFY), ErrorBox(kNotVerified));
}

// How a terminal answers the verification, and what the user is told.
struct VerifyCase {
  const char* name;
  sim::FaultPlan plan;
  bool verified;
};
void PrintTo(const VerifyCase& tested, std::ostream* out) { *out << tested.name; }

class VerifyAnswerTest : public TargetTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyAnswerTest, IsReported) {
  sim::TerminalOptions options;
  options.commandFault = GetParam().plan;
  LoopbackTerminal terminal(options);
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_VERIFY), GetParam().verified ? OkBox(kVerified) : ErrorBox(kNotVerified));
  const auto exchanges = terminal.ExchangesAfter(1);
  // Failing answers must also leave exactly one exchange: the command did arrive, and it was not
  // sent again after a bad reply.
  ASSERT_EQ(exchanges.size(), 1u);
  // The code is 2 because SetTarget selects index 1 by default.
  EXPECT_EQ(ToHex(exchanges[0].header), ToHex(CommandHeader(u"2", kCmdVerify, 0)));
}

// A status that arrives in pieces still verifies. A wrong status value, a reply cut to two bytes,
// a close after the header and silence all end in the same ErrorBox. The names become part of the
// test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Answers, VerifyAnswerTest,
    ::testing::Values(VerifyCase{"Healthy", sim::MakeFaultPlan(sim::Fault::None), true},
                      VerifyCase{"StatusInPieces", sim::MakeFaultPlan(sim::Fault::ReplyInPieces, 0, 0, 200), true},
                      VerifyCase{"StatusZero", sim::MakeFaultPlan(sim::Fault::BadStatus, 0), false},
                      VerifyCase{"StatusTwo", sim::MakeFaultPlan(sim::Fault::BadStatus, 2), false},
                      VerifyCase{"ClosesAfterHeader", sim::MakeFaultPlan(sim::Fault::CloseAfterHeader), false},
                      VerifyCase{"TwoStatusBytesOnly", sim::MakeFaultPlan(sim::Fault::ShortReply, 0, 2), false},
                      VerifyCase{"NeverAnswers", sim::MakeFaultPlan(sim::Fault::Silent), false}),
    ByName());

}  // namespace
