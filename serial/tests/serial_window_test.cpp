// The card reader through the real tool under Wine: picking a port in combo 1030 and card numbers
// arriving in the card-number field 1027.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bounded_wait.h"
#include "keyboard.h"
#include "process_threads.h"
#include "resource.h"
#include "scratch_folder.h"
#include "test_ports.h"
#include "tool_session.h"
#include "typing_window.h"

namespace {

constexpr int kTypingWaitMs = 3000;
constexpr int kQuietMs = 300;  // many 5 ms polls of the reader: what it would type shows up within it
constexpr int kIdleWaitMs = 5000;
constexpr int kExitWaitMs = 10000;
const std::wstring kOpenFailed = L"打开串口失败!";

// Combo 1030 lists "COM1" to "COM10": item index = port number - 1.
int ItemOf(int portNumber) { return portNumber - 1; }

class SerialWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tool.Start(folder.Path())) << "the tool did not start";
    mainFeed = std::make_unique<PortFeed>(kMainPort);
    ASSERT_TRUE(mainFeed->IsOpen()) << "COM" << kMainPort << " is not mapped; use run_serial_tests.sh --tool";
    openersOfMainPort = PtyOpenerCount(kMainPort);
    ASSERT_GE(openersOfMainPort, 0) << "pty_probe.sh gave no answer";
    threadsAtStart = ThreadCountOf(tool.Process().Id());
  }

  // Selects the port's item and posts the selection change, as the combo box would; posted so that a
  // message box of the handler does not hold the test up.
  void PickPort(int portNumber) {
    ASSERT_TRUE(tool.Dialog().SetComboSelectionQuietly(IDC_SERIAL_PORT, ItemOf(portNumber)));
    HWND combo = tool.Dialog().Control(IDC_SERIAL_PORT);
    ASSERT_TRUE(PostMessageW(tool.Dialog().Handle(), WM_COMMAND, MAKEWPARAM(IDC_SERIAL_PORT, CBN_SELCHANGE),
                             reinterpret_cast<LPARAM>(combo)));
  }
  void PickPortQuietly(int portNumber) {
    PickPort(portNumber);
    EXPECT_TRUE(tool.IdleWithoutBox(kIdleWaitMs)) << "picking COM" << portNumber << " showed a message";
  }

  void FocusCardField() {
    ASSERT_TRUE(tool.Dialog().SetText(IDC_CARD_NUMBER, L""));
    ASSERT_TRUE(ui_driver::FocusControl(tool.Dialog().Control(IDC_CARD_NUMBER), kIdleWaitMs));
  }

  std::wstring CardField() const { return tool.Dialog().Text(IDC_CARD_NUMBER); }

  void ExpectCardField(const std::wstring& text) {
    EXPECT_TRUE(ui_driver::WaitUntil([&] { return CardField() == text; }, kTypingWaitMs))
        << "card field: " << testing::PrintToString(CardField());
    Sleep(kQuietMs);
    EXPECT_EQ(CardField(), text) << "more was typed";
  }
  void ExpectCardFieldStaysEmpty() {
    Sleep(kQuietMs);
    EXPECT_EQ(CardField(), L"");
  }

  ScratchFolder folder;
  ToolSession tool;
  std::unique_ptr<PortFeed> mainFeed;
  int openersOfMainPort = -1;
  int threadsAtStart = -1;
};

TEST_F(SerialWindowTest, EachPickedPortTypesIntoTheCardFieldAndReleasesThePortBefore) {
  struct PortCase {
    int port;
    std::vector<unsigned char> bytes;
    const wchar_t* typed;
  };
  const PortCase cases[] = {
      {kFirstPort, {0x01, 0x02, 0x03, 0x04}, L"67305985"},
      {kMainPort, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}, L"42949672950"},
      {kLastPort, {0x7F, 0x03, 0x1C, 0x00}, L"1835903"},
  };
  int portBefore = 0;
  for (const PortCase& portCase : cases) {
    SCOPED_TRACE("COM" + std::to_string(portCase.port));
    const int openersBefore = PtyOpenerCount(portCase.port);
    PickPortQuietly(portCase.port);
    EXPECT_GT(PtyOpenerCount(portCase.port), openersBefore) << "the picked port is not open";
    if (portBefore == kMainPort) {
      EXPECT_EQ(PtyOpenerCount(kMainPort), openersOfMainPort) << "the port picked before stayed open";
    }
    EXPECT_EQ(ThreadCountOf(tool.Process().Id()), threadsAtStart + 1) << "not exactly one reader thread";

    FocusCardField();
    PortFeed feed(portCase.port);
    ASSERT_TRUE(feed.Write(portCase.bytes.data(), portCase.bytes.size()));
    ExpectCardField(portCase.typed);
    portBefore = portCase.port;
  }
}

TEST_F(SerialWindowTest, PickingTheOpenPortAgainReopensItAndStartsANewReader) {
  PickPortQuietly(kMainPort);
  FocusCardField();
  // Three bytes of a word wait in the port; reopening purges them, so the next four make a word alone.
  ASSERT_TRUE(mainFeed->Write(std::vector<unsigned char>{0x01, 0x02, 0x03}.data(), 3));
  ExpectCardFieldStaysEmpty();

  PickPortQuietly(kMainPort);
  EXPECT_EQ(ThreadCountOf(tool.Process().Id()), threadsAtStart + 1) << "not exactly one reader thread";
  FocusCardField();
  const unsigned char word[] = {0x04, 0x05, 0x06, 0x07};
  ASSERT_TRUE(mainFeed->Write(word));
  ExpectCardField(L"117835012");  // 0x07060504; without the reopen it would be 67305985
}

TEST_F(SerialWindowTest, AnAbsentPortShowsTheOpenFailureAndTheEarlierReaderNoLongerTypes) {
  PickPortQuietly(kMainPort);
  PickPort(kMissingPort);
  EXPECT_EQ(tool.AnswerBox(kIdleWaitMs), ErrorBox(kOpenFailed));
  EXPECT_TRUE(tool.IdleWithoutBox(kIdleWaitMs)) << "a second message followed";

  EXPECT_EQ(PtyOpenerCount(kMainPort), openersOfMainPort) << "the port picked before stayed open";
  EXPECT_EQ(ThreadCountOf(tool.Process().Id()), threadsAtStart) << "the earlier reader still runs";
  FocusCardField();
  const unsigned char word[] = {0x01, 0x02, 0x03, 0x04};
  ASSERT_TRUE(mainFeed->Write(word));
  ExpectCardFieldStaysEmpty();
}

TEST_F(SerialWindowTest, ClosingTheDialogWhileNumbersArriveEndsTheReaderAndTheTool) {
  PickPortQuietly(kMainPort);
  FocusCardField();
  const unsigned char first[] = {0x01, 0x02, 0x03, 0x04};
  ASSERT_TRUE(mainFeed->Write(first));
  ExpectCardField(L"67305985");

  // A burst keeps the reader typing while the dialog closes (Esc's Cancel path).
  std::vector<unsigned char> burst(4 * 50, 0x39);
  ASSERT_TRUE(mainFeed->Write(burst.data(), burst.size()));
  ASSERT_TRUE(PostMessageW(tool.Dialog().Handle(), WM_COMMAND, IDCANCEL, 0));
  DWORD exitCode = 1;
  ASSERT_TRUE(tool.Process().WaitForExit(kExitWaitMs, &exitCode)) << "the tool did not end";
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(PtyOpenerCount(kMainPort), openersOfMainPort) << "the port stayed open";

  // Keys typed from now on would land in this window.
  TypingWindow window;
  ASSERT_TRUE(window.IsReady());
  window.Pump(kQuietMs);
  window.Clear();
  ASSERT_TRUE(mainFeed->Write(first));
  window.Pump(kQuietMs);
  EXPECT_EQ(window.Text(), L"") << "typed after the tool had closed";
}

}  // namespace
