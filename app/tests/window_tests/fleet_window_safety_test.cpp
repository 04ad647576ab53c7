// The fleet window acts only when meant: Enter does what its field means, a job that changes terminals asks
// first, a terminal is run once (a row repeating an earlier one of its file is shown as invalid), results are
// not discarded without a question, and the window remembers its list, range, settings and place for the
// next opening.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fleet_window_fixture.h"
#include "keyboard.h"
#include "message_box.h"
#include "tool_session.h"
#include "window_search.h"

namespace {

constexpr int kKeyTimeoutMs = ui_driver::kActionTimeoutMs;

int Reboots(const sim::SimulatedFleet& fleet) {
  int reboots = 0;
  for (const std::string& host : fleet.Hosts()) reboots += fleet.State(host)->reboots;
  return reboots;
}

// Puts the keyboard focus on the control and presses Enter there.
void EnterIn(const FleetSession& session, int id) {
  ASSERT_TRUE(ui_driver::FocusControl(session.Window().Control(id), kKeyTimeoutMs)) << id;
  ui_driver::PressKey(VK_RETURN);
}

TEST_F(FleetWindowTest, EnterDoesWhatTheFocusedFieldMeansAndNeverStartsAJob) {
  auto fleet = StartFleet("127.0.131.1-127.0.131.3");
  ASSERT_NE(fleet, nullptr);
  ImportHosts(fleet->Hosts());
  session_.Window().SelectComboEntry(IDC_FLEET_OPERATION, 5);  // 设备重启

  // In 网段: a scan of the range, which finds the three listed terminals and adds none of them again.
  session_.Window().SetText(IDC_FLEET_SCAN_RANGE, L"127.0.131.1-127.0.131.3");
  EnterIn(session_, IDC_FLEET_SCAN_RANGE);
  ASSERT_TRUE(session_.Window().WaitUntilHandled());  // the scan has begun: the status tells of it
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << Utf8(session_.Status());
  EXPECT_NE(session_.Status().find(L"找到 3 台（其中 3 台已在列表中，未重复添加）"), std::wstring::npos)
      << Utf8(session_.Status());
  EXPECT_EQ(session_.RowCount(), 3);

  // In 设备IP: the address is added.
  session_.Window().SetText(IDC_FLEET_IP, L"127.0.131.9");
  EnterIn(session_, IDC_FLEET_IP);
  ASSERT_TRUE(session_.WaitForRowCount(4));
  EXPECT_EQ(session_.Window().Text(IDC_FLEET_IP), L"");

  // In the list: nothing at all, once the key has been handled.
  EnterIn(session_, IDC_FLEET_LIST);
  ASSERT_TRUE(session_.Window().WaitUntilHandled());
  EXPECT_FALSE(ui_driver::MessageBoxOpen(session_.Process().Id(), kBoxTitle));
  EXPECT_FALSE(JobRunning(&session_));

  // On a focused button: that button, here the list's picker.
  EnterIn(session_, IDC_FLEET_IMPORT);
  HWND picker = ui_driver::WaitForOwnedWindow(session_.Process().Id(), session_.Window().Handle(), L"#32770",
                                              ui_driver::kActionTimeoutMs);
  ASSERT_NE(picker, nullptr) << "Enter on 导入列表... did not open the picker";
  PostMessageW(picker, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(ui_driver::WaitForWindowGone(picker, ui_driver::kActionTimeoutMs));

  EXPECT_EQ(Reboots(*fleet), 0) << "a key rebooted terminals";
}

TEST_F(FleetWindowTest, AJobThatChangesTerminalsAsksFirstAndNoSendsNothing) {
  auto fleet = StartFleet("127.0.132.1-127.0.132.3");
  ASSERT_NE(fleet, nullptr);
  ImportHosts(fleet->Hosts());
  session_.Window().SelectComboEntry(IDC_FLEET_OPERATION, 5);  // 设备重启
  session_.Window().Click(IDC_FLEET_START);
  const auto box = session_.AnswerBox(kBoxTimeoutMs, IDNO);  // returns once 否 has been handled
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, L"将对 3 台终端执行 设备重启，是否继续？");
  EXPECT_FALSE(JobRunning(&session_));
  EXPECT_TRUE(StaysQuiet(*fleet, 0)) << "否 sent something";
  EXPECT_EQ(fleet->ExchangeCount(), 0u) << "否 sent something";

  ASSERT_TRUE(session_.PressAndConfirm(IDC_FLEET_START).has_value());
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << Utf8(session_.Status());
  EXPECT_EQ(Reboots(*fleet), 3);
  // The status line names the job's journal.
  const std::wstring journal = TheJournal();
  ASSERT_FALSE(journal.empty());
  EXPECT_NE(session_.Status().find(L"；日志 " + std::filesystem::path(journal).filename().wstring()), std::wstring::npos)
      << Utf8(session_.Status());

  // Verify changes nothing: no question. Until 开始 is handled the status still tells of the reboots' end.
  session_.Window().SelectComboEntry(IDC_FLEET_OPERATION, 0);
  ASSERT_TRUE(session_.Window().ClickAndWait(IDC_FLEET_START));
  EXPECT_FALSE(ui_driver::MessageBoxOpen(session_.Process().Id(), kBoxTitle));
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << Utf8(session_.Status());
}

// Two rows of one terminal would get two exchanges at once: a scan or an add of a listed address adds none.
TEST_F(FleetWindowTest, AScanOrAnAddOfAListedTerminalAddsNoSecondRowAndEachGetsOneExchange) {
  auto fleet = StartFleet("127.0.133.1-127.0.133.4");
  ASSERT_NE(fleet, nullptr);
  ImportHosts(fleet->Hosts());
  session_.Window().SetText(IDC_FLEET_SCAN_RANGE, L"127.0.133.1-127.0.133.4");
  ASSERT_TRUE(session_.Window().ClickAndWait(IDC_FLEET_SCAN));
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << Utf8(session_.Status());
  EXPECT_EQ(session_.RowCount(), 4);
  session_.Window().SetText(IDC_FLEET_IP, L"127.0.133.2");
  session_.Window().Click(IDC_FLEET_ADD);
  ASSERT_TRUE(ui_driver::WaitUntil([&] { return session_.Status() == L"127.0.133.2 已在列表中"; }, kKeyTimeoutMs))
      << Utf8(session_.Status());
  EXPECT_EQ(session_.RowCount(), 4);

  std::vector<std::size_t> before;
  for (const std::string& host : fleet->Hosts()) before.push_back(fleet->Exchanges(host).size());
  Run(2);  // 时间同步
  for (std::size_t i = 0; i < fleet->Hosts().size(); ++i) {
    EXPECT_EQ(fleet->Exchanges(fleet->Hosts()[i]).size(), before[i] + 1) << fleet->Hosts()[i];
  }
}

// A row of the file that repeats an earlier row's address stays in the list as invalid, naming that row, as
// halvanectl reports it; only the first is run.
TEST_F(FleetWindowTest, ARowRepeatingAnEarlierRowOfItsFileIsListedAsInvalidAndNeverRun) {
  auto fleet = StartFleet("127.0.137.1-127.0.137.14");
  ASSERT_NE(fleet, nullptr);
  const std::vector<std::string> hosts = fleet->Hosts();
  ASSERT_EQ(hosts.size(), 14u);
  std::string csv = "ip\n";
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    csv += hosts[i] + "\n";
    if (i == 8) csv += "127.0.137.4\n";  // line 11 repeats line 5
  }
  Import(csv);
  EXPECT_EQ(session_.Status(), L"已导入 15 行，其中无效 1 行（不会发送）");
  Rows rows = session_.Rows();
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows[9][kIp], L"127.0.137.4");
  EXPECT_EQ(rows[9][kStatus], L"无效");
  EXPECT_EQ(rows[9][kResult], L"与第5行的IP重复!");

  rows = Run(0);  // 设备验证
  ASSERT_EQ(rows.size(), 15u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][kStatus], i == 9 ? L"无效" : L"成功") << i;
  for (const std::string& host : hosts) EXPECT_EQ(fleet->Exchanges(host).size(), 1u) << host;
  EXPECT_EQ(session_.Status().rfind(L"已结束：完成 14，失败 0，跳过 0，无效 1，剩余 0", 0), 0u) << Utf8(session_.Status());
}

TEST_F(FleetWindowTest, ResultsNotExportedAreNotDiscardedWithoutAsking) {
  auto fleet = StartFleet("127.0.134.1-127.0.134.2");
  ASSERT_NE(fleet, nullptr);
  ImportHosts(fleet->Hosts());
  Run(0);  // 设备验证
  const std::wstring journal = TheJournal();

  ASSERT_TRUE(ui_driver::FocusControl(session_.Window().Control(IDC_FLEET_LIST), kKeyTimeoutMs));
  ui_driver::PressKey(VK_ESCAPE);
  auto box = session_.AnswerBox(kBoxTimeoutMs, IDNO);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, L"列表中的结果尚未导出报告，是否关闭窗口？\n已完成的终端记录在作业日志中：\n" + journal);
  EXPECT_TRUE(session_.Window().Exists());

  session_.Window().Click(IDC_FLEET_CLEAR);
  box = session_.AnswerBox(kBoxTimeoutMs, IDNO);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text.rfind(L"列表中的结果尚未导出报告，是否清空列表？", 0), 0u) << Utf8(box->text);
  EXPECT_EQ(session_.RowCount(), 2);

  // Once exported, the summary stays and names the report; clearing still asks, plainly.
  ASSERT_TRUE(session_.ChooseFile(IDC_FLEET_EXPORT, folder_.FilePath(L"report.csv")));
  ASSERT_TRUE(ui_driver::WaitUntil(
      [&] { return session_.Status().find(L"；报告已导出：report.csv") != std::wstring::npos; }, kKeyTimeoutMs))
      << Utf8(session_.Status());
  EXPECT_EQ(session_.Status().rfind(L"已结束：完成 2，失败 0，跳过 0，无效 0，剩余 0", 0), 0u) << Utf8(session_.Status());
  session_.Window().Click(IDC_FLEET_CLEAR);
  box = session_.AnswerBox(kBoxTimeoutMs, IDYES);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, L"是否清空列表？");
  ASSERT_TRUE(ui_driver::WaitUntil([&] { return session_.RowCount() == 0; }, kKeyTimeoutMs));

  PostMessageW(session_.Window().Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(session_.Process().WaitForExit(ui_driver::kActionTimeoutMs, nullptr))
      << "nothing left to lose, yet the window stayed";
}

TEST_F(FleetWindowTest, RemembersItsListRangeSettingsAndPlaceForTheNextOpening) {
  ImportHosts({"127.0.135.1", "127.0.135.2", "127.0.135.3"});
  session_.Window().SetText(IDC_FLEET_SCAN_RANGE, L"127.0.135.0/24");
  SetSettings(L"8", L"2", L"1");
  session_.Window().SetText(IDC_FLEET_WAIT_BACK, L"30");
  RECT placed{};
  ASSERT_TRUE(GetWindowRect(session_.Window().Handle(), &placed));
  const int width = placed.right - placed.left + 24;  // the window is nearly as wide as the test display
  const int height = placed.bottom - placed.top + 40;
  ASSERT_TRUE(SetWindowPos(session_.Window().Handle(), nullptr, 40, 30, width, height, SWP_NOZORDER | SWP_NOACTIVATE));
  PostMessageW(session_.Window().Handle(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(session_.Process().WaitForExit(ui_driver::kActionTimeoutMs, nullptr));

  ASSERT_TRUE(session_.Start(folder_.Path(), L"/fleet", kFleetCaption, FleetSession::Remembered::Keep));
  ASSERT_TRUE(session_.WaitForRowCount(3));
  EXPECT_EQ(session_.Window().Text(IDC_FLEET_SCAN_RANGE), L"127.0.135.0/24");
  EXPECT_EQ(session_.Window().Text(IDC_FLEET_JOBS), L"8");
  EXPECT_EQ(session_.Window().Text(IDC_FLEET_CANARY), L"2");
  EXPECT_EQ(session_.Window().Text(IDC_FLEET_HALT_AFTER), L"1");
  EXPECT_EQ(session_.Window().Text(IDC_FLEET_WAIT_BACK), L"30");
  RECT reopened{};
  ASSERT_TRUE(GetWindowRect(session_.Window().Handle(), &reopened));
  EXPECT_EQ(reopened.left, 40);
  EXPECT_EQ(reopened.top, 30);
  EXPECT_EQ(reopened.right - reopened.left, width);
  EXPECT_EQ(reopened.bottom - reopened.top, height);

  // Forgotten again: the defaults.
  ASSERT_TRUE(session_.Start(folder_.Path()));
  EXPECT_EQ(session_.RowCount(), 0);
  EXPECT_EQ(session_.Window().Text(IDC_FLEET_JOBS), L"64");
}

// Ctrl+A selects every row and Ctrl+C puts them on the clipboard as a spreadsheet pastes them.
TEST_F(FleetWindowTest, CtrlACtrlCCopiesTheRowsWithTheirTitles) {
  ImportHosts({"127.0.136.10", "127.0.136.9", "127.0.136.100"});
  ASSERT_TRUE(ui_driver::FocusControl(session_.Window().Control(IDC_FLEET_LIST), kKeyTimeoutMs));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  for (const WORD key : {WORD{'A'}, WORD{'C'}}) {
    keybd_event(VK_CONTROL, 0, 0, 0);
    ui_driver::PressKey(key);
    keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
  }
  std::wstring copied;
  ASSERT_TRUE(ui_driver::WaitUntil(
      [&] {
        if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(nullptr)) return false;
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
          if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
            copied = text;
            GlobalUnlock(data);
          }
        }
        CloseClipboard();
        return !copied.empty();
      },
      kKeyTimeoutMs));
  const std::wstring titles = L"序号\t设备IP\t设备类型\t房号\t来源\t状态\t结果\t进度\t用时\t回连\t完成时间\r\n";
  ASSERT_EQ(copied.rfind(titles, 0), 0u) << Utf8(copied);
  std::vector<std::wstring> lines;
  for (std::size_t at = titles.size(); at < copied.size();) {
    const std::size_t end = copied.find(L"\r\n", at);
    ASSERT_NE(end, std::wstring::npos) << "a line without its end";
    lines.push_back(copied.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind(L"1\t127.0.136.10\t", 0), 0u) << Utf8(lines[0]);
  EXPECT_EQ(lines[1].rfind(L"2\t127.0.136.9\t", 0), 0u) << Utf8(lines[1]);
  EXPECT_EQ(lines[2].rfind(L"3\t127.0.136.100\t", 0), 0u) << Utf8(lines[2]);
  for (const std::wstring& line : lines) {
    EXPECT_EQ(std::count(line.begin(), line.end(), L'\t'), 10) << Utf8(line);
    EXPECT_NE(line.find(L"\t待执行\t"), std::wstring::npos) << Utf8(line);
  }
}

}  // namespace
