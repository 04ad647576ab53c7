// The door-access group: "获取配置" fills the four controls, "修改配置" checks the delays and writes all four.
#include <gtest/gtest.h>

#include "loopback_terminal.h"
#include "resource.h"
#include "shared_tool_test.h"
#include "wire_bytes.h"

using protocol::DoorParams;

namespace {

// Drives the two door-parameter buttons of the dialog against a simulated terminal and checks both
// directions of the record. Tests preset the four controls, click, and then compare either the
// controls, for a read, or the bytes and stored state, for a write. Reading shows whatever the
// terminal holds, even values that writing would refuse, and a failed read must leave the controls
// as they were. Writing checks the delays first, then the IP field, and only then connects.
constexpr std::uint32_t kCmdGetDoorParams = 0x10000008;
constexpr std::uint32_t kCmdSetDoorParams = 0x10000009;

// Shared helpers for both directions. They are static and reach the dialog through the base class,
// so a helper called with the same four values in the same order can first set and later verify
// the controls.
class DoorParamsTest : public SharedToolTest {
 protected:
  // Known contents, so that a test sees what a click changed.
  static void ShowInControls(const wchar_t* unlockDelay, int level, const wchar_t* sensorDelay, int mode) {
    Dialog().SetText(IDC_UNLOCK_DELAY, unlockDelay);
    // CB_ERR is accepted here too and leaves the combo box without a selection, which the test for
    // missing selections relies on.
    Dialog().SelectComboEntry(IDC_UNLOCK_LEVEL, level);
    Dialog().SetText(IDC_SENSOR_DELAY, sensorDelay);
    Dialog().SelectComboEntry(IDC_SENSOR_MODE, mode);
  }
  static void ExpectControls(const wchar_t* unlockDelay, int level, const wchar_t* sensorDelay, int mode) {
    EXPECT_EQ(Dialog().Text(IDC_UNLOCK_DELAY), unlockDelay);
    // A combo box with nothing selected reports CB_ERR, so a record value that names no entry can
    // be expected like any index.
    EXPECT_EQ(Dialog().ComboSelection(IDC_UNLOCK_LEVEL), level);
    EXPECT_EQ(Dialog().Text(IDC_SENSOR_DELAY), sensorDelay);
    EXPECT_EQ(Dialog().ComboSelection(IDC_SENSOR_MODE), mode);
  }
  // Clicks "获取配置" against the terminal and waits until the handler is done; no box may appear.
  static void GetWithoutMessage(LoopbackTerminal& terminal) {
    // A failing ASSERT leaves only this helper, not the test that called it. Callers must
    // therefore check the number of exchanges again before they index into them.
    ASSERT_TRUE(Dialog().Click(IDC_GET_DOOR_PARAMS));
    EXPECT_TRUE(Tool().IdleWithoutBox()) << "a message box appeared after a successful read";
    // Clears a box that did appear, so that it does not stay open over the dialog for the steps
    // that follow.
    Tool().DismissStrayBoxes();
    ASSERT_EQ(terminal.ExchangesAfter(1).size(), 1u);
  }
};

// The record as the terminal holds it, followed by what the controls should show for it.
struct ReadCase {
  const char* name;
  DoorParams record;  // unlockDelay, unlockLevel, sensorDelay, sensorMode
  const wchar_t* unlockDelay;
  int level;
  const wchar_t* sensorDelay;
  int mode;
};
void PrintTo(const ReadCase& tested, std::ostream* out) { *out << tested.name; }

class DoorParamsReadTest : public DoorParamsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(DoorParamsReadTest, FillsTheFourControlsWithoutAMessage) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  sim::TerminalState state;
  // Has to be in place before the click, since the reply is made from this state.
  state.door = GetParam().record;
  terminal.Sim().SetState(state);
  Tool().SetTarget(terminal.AddressText());
  // Chosen to differ from the Typical case in all four controls, so a control that the click never
  // touched shows up there.
  ShowInControls(L"77", 0, L"77", 1);

  GetWithoutMessage(terminal);
  ExpectControls(GetParam().unlockDelay, GetParam().level, GetParam().sensorDelay, GetParam().mode);
  const auto exchanges = terminal.Sim().Exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(ToHex(exchanges[0].header), ToHex(CommandHeader(u"2", kCmdGetDoorParams, 0)));
}

// A level of 2 or a mode of -1 matches no entry, so the selection is cleared rather than left at
// its preset value. Delays of -5 and 1000 appear unchanged: the limits that apply to writing are
// not applied to reading.
INSTANTIATE_TEST_SUITE_P(
    Records, DoorParamsReadTest,
    ::testing::Values(ReadCase{"Typical", DoorParams{30, 1, 10, 0}, L"30", 1, L"10", 0},
                      ReadCase{"LevelTwoNamesNoEntry", DoorParams{5, 2, 7, 1}, L"5", CB_ERR, L"7", 1},
                      ReadCase{"NegativeModeNamesNoEntry", DoorParams{150, 0, 99, -1}, L"150", 0, L"99", CB_ERR},
                      ReadCase{"NegativeAndLongDelaysShownWhole", DoorParams{-5, 1, 1000, 0}, L"-5", 1, L"1000", 0}),
    ByName());

// A reply that breaks off partway must not fill some controls and leave others: all four keep
// their preset values.
TEST_F(DoorParamsTest, ReadFailuresLeaveTheControlsAlone) {
  struct Failure {
    const char* name;
    sim::FaultPlan plan;
    BoxSeen box;
  };
  const Failure failures[] = {
      {"TwelveBytesThenClose", sim::MakeFaultPlan(sim::Fault::ShortReply, 0, 12), ErrorBox(L"获取失败!")},
      {"ClosesAfterHeader", sim::MakeFaultPlan(sim::Fault::CloseAfterHeader), ErrorBox(L"获取失败!")},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    // Faults are handed over when a terminal is constructed, so each round needs a terminal of its
    // own.
    sim::TerminalOptions options;
    options.commandFault = failure.plan;
    LoopbackTerminal terminal(options);
    ASSERT_TRUE(terminal.Started());
    Tool().SetTarget(terminal.AddressText());
    // The two delays differ from each other, so mixing them up would be noticed as well.
    ShowInControls(L"77", 0, L"66", 1);
    EXPECT_EQ(Tool().ClickAndAnswer(IDC_GET_DOOR_PARAMS), failure.box);
    ExpectControls(L"77", 0, L"66", 1);
  }
}

TEST_F(DoorParamsTest, ReadWithNobodyListeningIsReportedAsNoConnection) {
  Tool().SetTarget(ToWide(NextLoopbackAddress()));
  ShowInControls(L"77", 0, L"66", 1);
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_GET_DOOR_PARAMS), ErrorBox(L"连接终端失败!"));
  ExpectControls(L"77", 0, L"66", 1);
}

TEST_F(DoorParamsTest, ReadWithAnEmptyIpFieldShowsOnlyTheIpMessage) {
  Tool().SetTarget(L"");
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_GET_DOOR_PARAMS), OkBox(L"请输入终端IP地址!"));
}

// The delay texts as "修改配置" converts and checks them.
struct DelayCase {
  const wchar_t* unlockDelay;
  const wchar_t* sensorDelay;
  bool accepted;
  // This value and the next are compared only for accepted rows; the zeros in refused rows are
  // mere fillers.
  std::int32_t unlockValue;
  std::int32_t sensorValue;
};
// Printed as quoted strings, so that an empty text or a leading blank stays visible in a failure
// message.
void PrintTo(const DelayCase& tested, std::ostream* out) {
  *out << testing::PrintToString(std::wstring(tested.unlockDelay)) << " and "
       << testing::PrintToString(std::wstring(tested.sensorDelay));
}

class DelayCheckTest : public DoorParamsTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DelayCheckTest, AcceptsOrRefusesBeforeAnythingIsSent) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  ShowInControls(GetParam().unlockDelay, 1, GetParam().sensorDelay, 0);
  // A refusal has two halves: the error box appears, and the running terminal, though correctly
  // addressed, hears nothing.
  if (!GetParam().accepted) {
    EXPECT_EQ(Tool().ClickAndAnswer(IDC_SET_DOOR_PARAMS), ErrorBox(L"参数错误!"));
    EXPECT_TRUE(terminal.StaysQuiet());
    return;
  }
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_SET_DOOR_PARAMS), OkBox(L"设置成功!"));
  const auto exchanges = terminal.ExchangesAfter(1);
  ASSERT_EQ(exchanges.size(), 1u);
  // 16 bytes are the four parameters at 4 bytes each.
  EXPECT_EQ(ToHex(exchanges[0].header), ToHex(CommandHeader(u"2", kCmdSetDoorParams, 16)));
  // Record order: unlock delay, unlock level, sensor delay, sensor mode.
  EXPECT_EQ(ToHex(exchanges[0].payload),
            ToHex(Concat({Int32Le(GetParam().unlockValue), Int32Le(1), Int32Le(GetParam().sensorValue), Int32Le(0)})));
}

// The rows sit on both sides of each limit: 1 to 150 for the unlock delay and 1 to 99 for the
// sensor delay. Text without a leading number is refused just like 0. The last row would be 10 as
// a number and within range, so it shows that length is checked separately from value. No name
// generator is given, as texts like these could not serve as test names.
INSTANTIATE_TEST_SUITE_P(Delays, DelayCheckTest,
                         ::testing::Values(DelayCase{L"150", L"99", true, 150, 99}, DelayCase{L"1", L"1", true, 1, 1},
                                           DelayCase{L"12a", L"5", true, 12, 5},   // digits up to the first other
                                           DelayCase{L" 12", L"5", true, 12, 5},   // leading blank skipped
                                           DelayCase{L"+12", L"+9", true, 12, 9},  // one plus sign taken
                                           DelayCase{L"151", L"5", false, 0, 0}, DelayCase{L"10", L"100", false, 0, 0},
                                           DelayCase{L"0", L"5", false, 0, 0}, DelayCase{L"-5", L"5", false, 0, 0},
                                           DelayCase{L"10", L"0", false, 0, 0}, DelayCase{L"", L"5", false, 0, 0},
                                           DelayCase{L"10", L"", false, 0, 0}, DelayCase{L"abc", L"5", false, 0, 0},
                                           DelayCase{L"0010", L"5", false, 0, 0}));  // longer than three: refused

TEST_F(DoorParamsTest, ComboBoxesWithoutSelectionAreSentAsMinusOne) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  // Only the delays are checked before sending. A missing selection does not stop the write:
  // CB_ERR is -1 and travels as four FF bytes.
  ShowInControls(L"10", CB_ERR, L"5", CB_ERR);
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_SET_DOOR_PARAMS), OkBox(L"设置成功!"));
  const auto exchanges = terminal.ExchangesAfter(1);
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(ToHex(exchanges[0].payload), ToHex(Concat({Int32Le(10), Int32Le(-1), Int32Le(5), Int32Le(-1)})));
}

TEST_F(DoorParamsTest, PickedEntriesAreSentByTheirIndex) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  ShowInControls(L"30", 1, L"10", 1);  // "高电平", "启用"
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_SET_DOOR_PARAMS), OkBox(L"设置成功!"));
  ASSERT_EQ(terminal.ExchangesAfter(1).size(), 1u);
  // Looks at the record as the terminal decoded and stored it, which complements the byte
  // comparison in the tests above.
  const DoorParams stored = terminal.Sim().State().door;
  EXPECT_EQ(stored.unlockDelay, 30);
  EXPECT_EQ(stored.unlockLevel, 1);
  EXPECT_EQ(stored.sensorDelay, 10);
  EXPECT_EQ(stored.sensorMode, 1);
}

// Both inputs are wrong at first, so the box that appears reveals which check runs first.
TEST_F(DoorParamsTest, TheDelayCheckComesBeforeTheIpCheck) {
  Tool().SetTarget(L"");
  ShowInControls(L"151", 0, L"5", 0);
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_SET_DOOR_PARAMS), ErrorBox(L"参数错误!"));
  // The refusal must end the handler; going on to the IP check would bring up another box.
  EXPECT_TRUE(Tool().IdleWithoutBox()) << "a second message followed";
  Tool().DismissStrayBoxes();

  // With the delays corrected and the IP field still empty, the same click now gets as far as the
  // IP message.
  ShowInControls(L"10", 0, L"5", 0);
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_SET_DOOR_PARAMS), OkBox(L"请输入终端IP地址!"));
}

TEST_F(DoorParamsTest, WriteFailuresAreReported) {
  {
    sim::TerminalOptions options;
    options.commandFault = sim::MakeFaultPlan(sim::Fault::BadStatus, 2);
    LoopbackTerminal terminal(options);
    ASSERT_TRUE(terminal.Started());
    Tool().SetTarget(terminal.AddressText());
    // These valid delays also serve the second half of the test, whose click would otherwise end
    // at the delay check instead of trying to connect.
    ShowInControls(L"10", 0, L"5", 0);
    EXPECT_EQ(Tool().ClickAndAnswer(IDC_SET_DOOR_PARAMS), ErrorBox(L"设置失败!"));
  }
  // The terminal with the fault is gone at the end of its block, and the new address has no
  // terminal behind it, so this click fails while connecting.
  Tool().SetTarget(ToWide(NextLoopbackAddress()));
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_SET_DOOR_PARAMS), ErrorBox(L"连接终端失败!"));
}

}  // namespace
