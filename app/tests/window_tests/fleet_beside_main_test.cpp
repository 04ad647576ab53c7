// The fleet window opened from the main dialog's system menu stands beside it: both take input while a fleet
// job runs, the fleet window also while the main dialog is in a long exchange, and leaving the main dialog
// during a job asks first.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bounded_wait.h"
#include "fleet_session.h"
#include "keyboard.h"
#include "loopback_terminal.h"
#include "message_box.h"
#include "resource.h"
#include "scratch_folder.h"
#include "simulated_fleet.h"
#include "tool_session.h"
#include "window_search.h"

namespace {

// Every command of the fleet's terminals but the first one's answers after this long: one terminal at a time,
// a job of six lasts well beyond what the checks in the middle of it take, and an exchange that has just
// begun is still in flight after a question has been shown and answered, however busy the machine.
constexpr int kTerminalDelayMs = 10000;
constexpr int kFleetSize = 6;
// The verification's 4-byte answer comes one byte at a time, this long apart: the exchange keeps moving (never
// as long as the 3 s the tool waits for a silent terminal) and holds the main dialog's thread some 6 s.
constexpr int kTrickleMs = 2000;
const std::wstring kLeaveQuestion = L"批量配置任务正在运行，是否停止任务并退出？\n已完成的终端不会丢失。";

bool FleetJobRunning(const ui_driver::RemoteDialog& fleetWindow) {
  return IsWindowEnabled(fleetWindow.Control(IDC_FLEET_STOP)) != FALSE;
}

// The window's thread handles a message within timeoutMs.
bool Answers(HWND window, int timeoutMs) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(timeoutMs), &ignored) != 0;
}

class FleetBesideMainDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SetEnvironmentVariableW(L"HALVANE_JOURNAL_DIR", folder_.FilePath(L"journals").c_str()));
    ASSERT_TRUE(session_.Start(folder_.Path(), L"", kMainCaption)) << "the main dialog did not open";
    main_ = session_.Window();
  }
  void TearDown() override { SetEnvironmentVariableW(L"HALVANE_JOURNAL_DIR", nullptr); }

  // Opens the fleet window from the system menu; the session then drives it.
  HWND OpenFleetWindow() {
    if (!main_.PostSystemCommand(IDM_FLEET_WINDOW)) return nullptr;
    HWND fleetWindow = ui_driver::WaitForTopLevelWindow(session_.Process().Id(), L"#32770", kFleetCaption,
                                                        ui_driver::kActionTimeoutMs);
    if (fleetWindow != nullptr) session_.SetWindow(fleetWindow);
    return fleetWindow;
  }

  // Slow terminals on a range of the test's own ("first-last"), verified one at a time by the fleet window:
  // the job is running when this returns. The first terminal answers at once, so from its end on the
  // second one's exchange is in flight with the whole delay ahead of it.
  void StartSlowFleetJob(const std::string& hosts) {
    sim::TerminalOptions slow;
    slow.commandFault = sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, kTerminalDelayMs);
    sim::FleetOptions options;
    options.hosts = hosts;
    options.terminal = slow;
    options.faultFraction = 1.0;
    options.faultsByHost[hosts.substr(0, hosts.find('-'))] = sim::TerminalFaults{};
    fleet_ = std::make_unique<sim::SimulatedFleet>(options);
    ASSERT_TRUE(fleet_->Start());
    ASSERT_NE(OpenFleetWindow(), nullptr);
    std::string csv = "ip\n";
    for (const std::string& host : fleet_->Hosts()) csv += host + "\n";
    ASSERT_TRUE(folder_.WriteFile(L"fleet.csv", std::vector<std::uint8_t>(csv.begin(), csv.end())));
    ASSERT_TRUE(session_.ChooseFile(IDC_FLEET_IMPORT, folder_.FilePath(L"fleet.csv")));
    ASSERT_EQ(session_.RowCount(), kFleetSize);
    session_.Window().SetText(IDC_FLEET_JOBS, L"1");
    session_.Window().SelectComboEntry(IDC_FLEET_OPERATION, 0);  // 设备验证
    ASSERT_TRUE(session_.Window().ClickAndWait(IDC_FLEET_START));
    ASSERT_TRUE(FleetJobRunning(session_.Window()));
  }

  ScratchFolder folder_;
  FleetSession session_;
  ui_driver::RemoteDialog main_;
  std::unique_ptr<sim::SimulatedFleet> fleet_;
};

TEST_F(FleetBesideMainDialogTest, MainDialogVerifiesATerminalWhileAFleetJobRuns) {
  ASSERT_NO_FATAL_FAILURE(StartSlowFleetJob("127.0.131.1-127.0.131.6"));
  EXPECT_TRUE(main_.Enabled()) << "the fleet window must leave the main dialog usable";

  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(main_.SetText(IDC_DEVICE_IP, terminal.AddressText()));
  ASSERT_TRUE(main_.SelectComboEntry(IDC_DEVICE_TYPE, 1));
  ASSERT_TRUE(main_.Click(IDC_VERIFY));
  const auto box = session_.AnswerBox(kBoxTimeoutMs);
  ASSERT_TRUE(box.has_value()) << "the verification answered nothing";
  EXPECT_EQ(box->text, L"系统验证成功!");
  EXPECT_EQ(box->owner, main_.Handle());
  EXPECT_EQ(terminal.ExchangesAfter(1).size(), 1u);
  EXPECT_TRUE(FleetJobRunning(session_.Window())) << "the fleet job goes on meanwhile";
}

TEST_F(FleetBesideMainDialogTest, FleetWindowAnswersWhileTheMainDialogIsInALongExchange) {
  HWND fleetWindow = OpenFleetWindow();
  ASSERT_NE(fleetWindow, nullptr);
  sim::TerminalOptions trickling;
  trickling.commandFault = sim::MakeFaultPlan(sim::Fault::Trickle, 0, 0, kTrickleMs);
  LoopbackTerminal terminal(trickling);
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(main_.SetText(IDC_DEVICE_IP, terminal.AddressText()));
  ASSERT_TRUE(main_.SelectComboEntry(IDC_DEVICE_TYPE, 1));
  ASSERT_TRUE(main_.Click(IDC_VERIFY));
  // The terminal has begun its answer (an exchange is listed from then on, counted as ended after its last
  // byte), and the main dialog's thread, in the exchange, handles nothing until the answer is complete.
  auto inExchange = [&] { return terminal.Sim().Exchanges().size() == 1 && !terminal.Sim().WaitForExchanges(1, 0); };
  ASSERT_TRUE(ui_driver::WaitUntil([&] { return inExchange() && !Answers(main_.Handle(), 100); },
                                   ui_driver::kActionTimeoutMs))
      << "the main dialog never went into its exchange";

  // Meanwhile the fleet window answers, and its buttons work: 添加 lists the address typed.
  EXPECT_TRUE(Answers(fleetWindow, ui_driver::kActionTimeoutMs));
  EXPECT_TRUE(inExchange()) << "the fleet window answered only once the main dialog's exchange had ended";
  const ui_driver::RemoteDialog& fleet = session_.Window();
  ASSERT_TRUE(fleet.SetText(IDC_FLEET_IP, L"127.0.131.40"));
  ASSERT_TRUE(fleet.ClickAndWait(IDC_FLEET_ADD));
  EXPECT_EQ(session_.RowCount(), 1);
  EXPECT_TRUE(inExchange()) << "the fleet window's 添加 was handled only once the main dialog's exchange had ended";

  const auto box = session_.AnswerBox(kBoxTimeoutMs);
  ASSERT_TRUE(box.has_value()) << "the verification answered nothing";
  EXPECT_EQ(box->text, L"系统验证成功!");
  EXPECT_EQ(box->owner, main_.Handle());
}

// A question of the fleet window is shown at once, however the main dialog is busy. When both windows shared
// one thread, the question's modal loop took the main dialog's click queued behind it, whose exchange and box
// then ran inside that loop; Wine shows a message box only once its loop first finds the queue empty, so the
// question stayed created but undrawn, and the fleet window disabled, until the main dialog's box was answered.
TEST_F(FleetBesideMainDialogTest, AFleetQuestionIsShownWhileTheMainDialogIsInAnExchangeQueuedBehindIt) {
  HWND fleetWindow = OpenFleetWindow();
  ASSERT_NE(fleetWindow, nullptr);
  const ui_driver::RemoteDialog& fleet = session_.Window();
  ASSERT_TRUE(fleet.SetText(IDC_FLEET_IP, L"127.0.131.41"));
  ASSERT_TRUE(fleet.ClickAndWait(IDC_FLEET_ADD));
  ASSERT_EQ(session_.RowCount(), 1);
  sim::TerminalOptions trickling;
  trickling.commandFault = sim::MakeFaultPlan(sim::Fault::Trickle, 0, 0, kTrickleMs);
  LoopbackTerminal terminal(trickling);
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(main_.SetText(IDC_DEVICE_IP, terminal.AddressText()));
  ASSERT_TRUE(main_.SelectComboEntry(IDC_DEVICE_TYPE, 1));

  // 清空 asks first; the main dialog's 设备验证 is clicked right behind it.
  ASSERT_TRUE(fleet.Click(IDC_FLEET_CLEAR));
  ASSERT_TRUE(main_.Click(IDC_VERIFY));
  // Shown means drawn with its text: a box that exists but waits for its loop's first idle moment is not.
  HWND question = nullptr;
  const bool shown = ui_driver::WaitUntil(
      [&] {
        for (HWND box : ui_driver::TopLevelWindows(session_.Process().Id(), L"#32770", kBoxTitle)) {
          if (GetWindow(box, GW_OWNER) == fleetWindow &&
              ui_driver::TextOf(GetDlgItem(box, ui_driver::kMessageBoxTextId)) == L"是否清空列表？") {
            question = box;
          }
        }
        return question != nullptr;
      },
      kBoxTimeoutMs);
  ASSERT_TRUE(shown) << "the fleet window's question was never shown";
  EXPECT_FALSE(terminal.Sim().WaitForExchanges(1, 0))
      << "the question was shown only once the main dialog's exchange had ended";
  ASSERT_TRUE(PostMessageW(GetDlgItem(question, IDNO), BM_CLICK, 0, 0));
  ASSERT_TRUE(ui_driver::WaitForWindowGone(question, ui_driver::kActionTimeoutMs));
  EXPECT_TRUE(IsWindowEnabled(fleetWindow)) << "the fleet window stayed disabled after its question";

  const auto box = session_.AnswerBox(kBoxTimeoutMs);
  ASSERT_TRUE(box.has_value()) << "the verification answered nothing";
  EXPECT_EQ(box->text, L"系统验证成功!");
  EXPECT_EQ(session_.RowCount(), 1) << "否 keeps the list";
}

TEST_F(FleetBesideMainDialogTest, KeyboardNavigationWorksInBothWindows) {
  ASSERT_NO_FATAL_FAILURE(StartSlowFleetJob("127.0.131.11-127.0.131.16"));

  // Tab in the main dialog: from the IP field to the next tab stop, the verify button.
  ASSERT_TRUE(ui_driver::FocusControl(main_.Control(IDC_DEVICE_IP), ui_driver::kActionTimeoutMs));
  ui_driver::PressKey(VK_TAB);
  EXPECT_TRUE(ui_driver::WaitUntil(
      [&] { return ui_driver::FocusedControl(main_.Handle()) == main_.Control(IDC_VERIFY); },
      ui_driver::kActionTimeoutMs));

  // Tab in the fleet window leaves the list for another of its controls; Esc asks whether to stop the job.
  const ui_driver::RemoteDialog& fleetWindow = session_.Window();
  ASSERT_TRUE(ui_driver::FocusControl(fleetWindow.Control(IDC_FLEET_LIST), ui_driver::kActionTimeoutMs));
  ui_driver::PressKey(VK_TAB);
  EXPECT_TRUE(ui_driver::WaitUntil(
      [&] {
        HWND focus = ui_driver::FocusedControl(fleetWindow.Handle());
        return focus != nullptr && focus != fleetWindow.Control(IDC_FLEET_LIST) &&
               IsChild(fleetWindow.Handle(), focus) != FALSE;
      },
      ui_driver::kActionTimeoutMs));
  ui_driver::PressKey(VK_ESCAPE);
  const auto box = session_.AnswerBox(kBoxTimeoutMs, IDNO);
  ASSERT_TRUE(box.has_value()) << "Esc did not reach the fleet window";
  EXPECT_EQ(box->text, L"任务正在运行，是否停止任务并关闭窗口？\n已完成的终端不会丢失。");
  EXPECT_EQ(box->owner, fleetWindow.Handle());
  EXPECT_TRUE(FleetJobRunning(fleetWindow));
}

TEST_F(FleetBesideMainDialogTest, LeavingDuringAFleetJobAsksAndYesEndsTheToolOnceTheJobHasStopped) {
  ASSERT_NO_FATAL_FAILURE(StartSlowFleetJob("127.0.131.21-127.0.131.26"));

  PostMessageW(main_.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  auto box = session_.AnswerBox(kBoxTimeoutMs, IDNO);
  ASSERT_TRUE(box.has_value()) << "no question before leaving";
  EXPECT_EQ(box->text, kLeaveQuestion);
  EXPECT_EQ(box->owner, main_.Handle());
  EXPECT_EQ(box->icon, ui_driver::BoxIcon::Question);
  EXPECT_EQ(box->defaultButton, IDNO) << "an Enter meant for something else would stop the job";
  EXPECT_TRUE(main_.Exists() && IsWindowVisible(main_.Handle())) << "否 keeps the main dialog";
  EXPECT_TRUE(FleetJobRunning(session_.Window())) << "否 keeps the job running";

  // Once the first terminal's exchange has ended, the second one's is in flight for the whole delay, far
  // longer than the question takes: it is surely still in flight when 是 is pressed.
  ASSERT_TRUE(ui_driver::WaitUntil([&] { return fleet_->ExchangeCount() >= 1; }, ui_driver::kActionTimeoutMs));
  PostMessageW(main_.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  box = session_.AnswerBox(kBoxTimeoutMs, IDYES);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, kLeaveQuestion);
  const std::size_t endedAtYes = fleet_->ExchangeCount();
  EXPECT_EQ(endedAtYes, 1u) << "the exchange in flight ended before 是 was handled";
  EXPECT_FALSE(session_.Process().WaitForExit(500)) << "the tool ended before the exchange in flight had";
  EXPECT_TRUE(session_.Process().WaitForExit(kTerminalDelayMs + ui_driver::kActionTimeoutMs))
      << "the tool ends once the job has stopped";
  // The terminal counts its exchange as ended just after its reply went out, which may be after the tool saw it.
  EXPECT_TRUE(ui_driver::WaitUntil([&] { return fleet_->ExchangeCount() > endedAtYes; }, ui_driver::kActionTimeoutMs));
  EXPECT_EQ(fleet_->ExchangeCount(), endedAtYes + 1) << "the exchange in flight finishes, no other starts";
  EXPECT_LT(fleet_->ExchangeCount(), static_cast<std::size_t>(kFleetSize));
}

TEST_F(FleetBesideMainDialogTest, LeavingWithAnIdleFleetWindowClosesBothWithoutAQuestion) {
  HWND fleetWindow = OpenFleetWindow();
  ASSERT_NE(fleetWindow, nullptr);
  PostMessageW(main_.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(session_.Process().WaitForExit(ui_driver::kActionTimeoutMs));
}

}  // namespace
