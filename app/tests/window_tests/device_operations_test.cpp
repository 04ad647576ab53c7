// The five basic device buttons: address, clock, FTP, reset and reboot, from click to message box and wire.
#include <gtest/gtest.h>

#include "loopback_terminal.h"
#include "resource.h"
#include "shared_tool_test.h"
#include "wire_bytes.h"


namespace {

// Presses each of the five buttons in the tool's dialog against a simulated terminal on loopback,
// then compares the message box shown with what reached the wire. One table of buttons feeds the
// shared success, failure and refusal tests, and a second table covers how the address text is put
// together. The fixture refills the address fields before each test, because the payload length
// listed for the address button depends on them. The clock test stands apart, since it must
// bracket the click between two clock readings and measure how late the box comes.
constexpr std::uint32_t kCmdSetAddress = 0x10000001;
constexpr std::uint32_t kCmdSyncTime = 0x10000002;
constexpr std::uint32_t kCmdReboot = 0x10000005;
constexpr std::uint32_t kCmdReset = 0x10000006;
constexpr std::uint32_t kCmdEnableFtp = 0x10000007;

const std::u16string kDefaultAddress = u"2010101010101";

// One row per button. The payload length holds only for the field values that SetUp types in, so
// changing those defaults means changing the 28 for SetAddress as well.
struct DeviceButton {
  const char* name;
  int id;
  std::uint32_t command;
  std::uint32_t payloadLength;  // with the dialog's defaults
  const wchar_t* success;
  const wchar_t* failure;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DeviceButton; without it a failing case would be printed as raw bytes.
void PrintTo(const DeviceButton& tested, std::ostream* out) { *out << tested.name; }

// The 28 bytes for SetAddress are 13 characters plus a terminator, 14 UTF-16 units of 2 bytes
// each. The 16 for SyncTime are the eight 16-bit fields of a SYSTEMTIME. The other three commands
// consist of a header alone.
const DeviceButton kButtons[] = {
    {"SetAddress", IDC_SET_ADDRESS, kCmdSetAddress, 28, L"设置成功!", L"设置失败!"},
    {"SyncTime", IDC_SYNC_TIME, kCmdSyncTime, 16, L"同步成功!", L"同步失败!"},
    {"EnableFtp", IDC_ENABLE_FTP, kCmdEnableFtp, 0, L"设置成功!", L"设置失败!"},
    {"Reset", IDC_RESET_DEVICE, kCmdReset, 0, L"复位成功!", L"复位失败!"},
    {"Reboot", IDC_REBOOT_DEVICE, kCmdReboot, 0, L"重启成功!", L"重启失败!"},
};

class DeviceOperationsTest : public SharedToolTest {
 protected:
  void SetUp() override {
    SharedToolTest::SetUp();
    // Together with type code 2 these give 2 01 01 01 0101 01, the 13 characters of
    // kDefaultAddress.
    SetAddressFields(L"01", L"01", L"01", L"0101", L"01");
  }
  static void SetAddressFields(const wchar_t* area, const wchar_t* building, const wchar_t* unit, const wchar_t* room,
                               const wchar_t* number) {
    Dialog().SetText(IDC_AREA, area);
    Dialog().SetText(IDC_BUILDING, building);
    Dialog().SetText(IDC_UNIT, unit);
    Dialog().SetText(IDC_ROOM, room);
    Dialog().SetText(IDC_DEVICE_NUMBER, number);
  }
};

class DeviceButtonTest : public DeviceOperationsTest, public ::testing::WithParamInterface<DeviceButton> {};

TEST_P(DeviceButtonTest, SucceedsWithItsCommandAndMessage) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().id), OkBox(GetParam().success));
  const auto exchanges = terminal.ExchangesAfter(1);
  // The assertion must stop the test here, as the lines below index the first exchange.
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].port, sim::Port::Command);
  EXPECT_TRUE(exchanges[0].complete);
  EXPECT_EQ(ToHex(exchanges[0].header), ToHex(CommandHeader(u"2", GetParam().command, GetParam().payloadLength)));
  EXPECT_EQ(exchanges[0].payload.size(), GetParam().payloadLength);

  const sim::TerminalState state = terminal.Sim().State();
  // The terminal is new in each case, so its counters show this click alone. For SetAddress and
  // SyncTime all three checks expect that nothing was rebooted, reset or enabled.
  EXPECT_EQ(state.reboots, GetParam().command == kCmdReboot ? 1 : 0);
  EXPECT_EQ(state.resets, GetParam().command == kCmdReset ? 1 : 0);
  EXPECT_EQ(state.ftpEnabled, GetParam().command == kCmdEnableFtp);
}

TEST_P(DeviceButtonTest, ABadStatusIsReportedAsAFailure) {
  sim::TerminalOptions options;
  options.commandFault = sim::MakeFaultPlan(sim::Fault::BadStatus, 0);
  LoopbackTerminal terminal(options);
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().id), ErrorBox(GetParam().failure));
  // The command went out once: a bad status must not lead to a second attempt.
  EXPECT_EQ(terminal.ExchangesAfter(1).size(), 1u);
}

TEST_P(DeviceButtonTest, ATerminalClosingEarlyIsReportedAsAFailure) {
  sim::TerminalOptions options;
  options.commandFault = sim::MakeFaultPlan(sim::Fault::CloseAfterHeader);
  LoopbackTerminal terminal(options);
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().id), ErrorBox(GetParam().failure));
}

TEST_P(DeviceButtonTest, NobodyListeningIsReportedAsNoConnection) {
  // No terminal is started on this address, so the connection itself fails. All five buttons share
  // one text for that, unlike their separate failure texts.
  Tool().SetTarget(ToWide(NextLoopbackAddress()));
  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().id), ErrorBox(L"连接终端失败!"));
}

TEST_P(DeviceButtonTest, AnEmptyIpFieldStopsItBeforeAnythingIsSent) {
  // The terminal runs although the IP field stays empty, so that there is something to observe
  // staying quiet.
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(L"");
  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().id), OkBox(L"请输入终端IP地址!"));
  EXPECT_TRUE(terminal.StaysQuiet());
}

INSTANTIATE_TEST_SUITE_P(Buttons, DeviceButtonTest, ::testing::ValuesIn(kButtons), ByName());

// The address text: the type code and the five fields as typed, joined without separators.
struct AddressCase {
  // Becomes part of the test's name, so it has to be unique within the table and free of blanks
  // and punctuation.
  const char* name;
  // Position in the device type list, not the code that is sent: index 0 gives code 1, index 1
  // gives 2 and index 4 gives 7.
  int typeIndex;
  const wchar_t* fields[5];  // area, building, unit, room, device number
  std::u16string address;
};
void PrintTo(const AddressCase& tested, std::ostream* out) { *out << tested.name; }

class AddressTextTest : public DeviceOperationsTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressTextTest, TravelsAsThePayloadWithItsTerminator) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText(), GetParam().typeIndex);
  const auto& fields = GetParam().fields;
  // Replaces the defaults from SetUp. Fields 3, 12, 1, 502 and 7 after type code 1 give 131215027,
  // with no zeros added to fill a field up.
  SetAddressFields(fields[0], fields[1], fields[2], fields[3], fields[4]);
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_SET_ADDRESS), OkBox(L"设置成功!"));

  const auto exchanges = terminal.ExchangesAfter(1);
  ASSERT_EQ(exchanges.size(), 1u);
  // The terminator counts towards the length: 9 characters make 20 bytes, 15 make 32, and the lone
  // type code of the all-empty case makes 4.
  const Bytes payload = Utf16LeWithTerminator(GetParam().address);
  // The type code appears twice on the wire, in the header and as the first character of the
  // address, and both must agree.
  const std::u16string typeCode = GetParam().address.substr(0, 1);
  EXPECT_EQ(ToHex(exchanges[0].header),
            ToHex(CommandHeader(typeCode, kCmdSetAddress, static_cast<std::uint32_t>(payload.size()))));
  EXPECT_EQ(ToHex(exchanges[0].payload), ToHex(payload));
  EXPECT_EQ(terminal.Sim().State().addressText, GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressTextTest,
    ::testing::Values(AddressCase{"Defaults", 1, {L"01", L"01", L"01", L"0101", L"01"}, kDefaultAddress},
                      AddressCase{"AsTypedWithoutPadding", 0, {L"3", L"12", L"1", L"502", L"7"}, u"131215027"},
                      AddressCase{"AllFieldsEmpty", 1, {L"", L"", L"", L"", L""}, u"2"},
                      AddressCase{"FifteenCharacters", 4, {L"12345", L"123", L"12", L"1234", L""}, u"712345123121234"}),
    ByName());

// Counterpart of the FifteenCharacters case: one more character in the device number tips the text
// over the limit, and nothing may be sent.
TEST_F(DeviceOperationsTest, AnAddressLongerThanFifteenCharactersIsRefused) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  SetAddressFields(L"12345", L"123", L"12", L"1234", L"5");  // 16 characters with the type code
  EXPECT_EQ(Tool().ClickAndAnswer(IDC_SET_ADDRESS), OkBox(L"房号过长,请检查输入!"));
  EXPECT_TRUE(terminal.StaysQuiet());
}

// Turns a calendar time into one number of 100-nanosecond ticks, so that times compare correctly
// across a change of second, day or year. If the conversion fails, the zeroed FILETIME gives 0,
// which would then miss the lower bound in the clock test.
ULONGLONG ToTicks(const SYSTEMTIME& time) {
  FILETIME file{};
  SystemTimeToFileTime(&time, &file);
  return (static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

TEST_F(DeviceOperationsTest, SyncTimeSendsTheLocalTimeAndWaitsASecondForTheStatus) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  SYSTEMTIME before{};
  SYSTEMTIME after{};
  GetLocalTime(&before);
  // Taken before the click, so the measured span covers the exchange as well as the pause.
  const ULONGLONG clickedAt = GetTickCount64();
  // A plain click, without waiting for the box, lets the test look at the exchange first and
  // answer the box afterwards.
  ASSERT_TRUE(Dialog().Click(IDC_SYNC_TIME));
  // The box comes only after the pause that precedes reading the status word.
  const auto exchanges = terminal.ExchangesAfter(1);
  EXPECT_EQ(Tool().AnswerBox(kBoxTimeoutMs), OkBox(L"同步成功!"));
  EXPECT_GE(GetTickCount64() - clickedAt, 1000u);
  // Read only after the box was answered, so it is an upper bound for the time sent and needs no
  // slack.
  GetLocalTime(&after);

  ASSERT_EQ(exchanges.size(), 1u);
  const Bytes& record = exchanges[0].payload;
  ASSERT_EQ(record.size(), 16u);
  // Joins two bytes, low byte first: E8 07 becomes 0x07E8, which is 2024. The size check above
  // keeps the highest index, 15, within the record.
  auto field = [&](int index) { return static_cast<WORD>(record[2 * index] | (record[2 * index + 1] << 8)); };
  // Filled by position, so the wire order has to be that of SYSTEMTIME: year, month, day of week,
  // day, hour, minute, second, milliseconds.
  SYSTEMTIME sent{field(0), field(1), field(2), field(3), field(4), field(5), field(6), field(7)};
  // Both processes read the same clock and time zone; day of week must match the date.
  EXPECT_GE(ToTicks(sent), ToTicks(before) - 10000);  // 1 ms of slack for rounding
  EXPECT_LE(ToTicks(sent), ToTicks(after));
  // SystemTimeToFileTime ignores the day of week, and the way back computes it from the date. The
  // round trip therefore yields the right weekday to hold the sent one against.
  SYSTEMTIME normalised{};
  FILETIME file{};
  SystemTimeToFileTime(&sent, &file);
  FileTimeToSystemTime(&file, &normalised);
  EXPECT_EQ(sent.wDayOfWeek, normalised.wDayOfWeek);
}

}  // namespace
