// The main dialog as it opens: its controls, their styles and places, the defaults, the typing rules,
// the About box and the ways out of the tool.
#include <gtest/gtest.h>

#include "bounded_wait.h"
#include "dialog_units.h"
#include "keyboard.h"
#include "loopback_terminal.h"
#include "main_dialog_table.h"
#include "resource.h"
#include "shared_tool_test.h"
#include "window_search.h"

namespace {

using ui_driver::ClassNameOf;
using ui_driver::PixelRect;

std::wstring ExpectedClass(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label:
    case ControlKind::Picture:
      return L"Static";
    case ControlKind::Edit:
    case ControlKind::DigitsEdit:
      return L"Edit";
    case ControlKind::Button:
    case ControlKind::GroupBox:
    case ControlKind::FlatGroupBox:
      return L"Button";
    case ControlKind::Combo:
      return L"ComboBox";
  }
  return L"?";
}

// The style rules of each kind; an empty result means the control keeps them.
std::string StyleProblems(ControlKind kind, HWND control) {
  const auto style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongW(control, GWL_EXSTYLE));
  std::string problems;
  auto require = [&](bool condition, const char* rule) {
    if (!condition) problems += std::string(problems.empty() ? "" : ", ") + rule;
  };
  const bool tabStop = (style & WS_TABSTOP) != 0;
  switch (kind) {
    case ControlKind::Label:
      require((style & SS_TYPEMASK) == SS_LEFT, "left-aligned text");
      require(!tabStop, "no tab stop");
      break;
    case ControlKind::Picture:
      require((style & SS_TYPEMASK) == SS_BITMAP, "bitmap picture");
      break;
    case ControlKind::Edit:
    case ControlKind::DigitsEdit:
      require(tabStop, "tab stop");
      require((style & ES_AUTOHSCROLL) != 0, "scrolls horizontally");
      require((style & WS_BORDER) != 0 || (exStyle & WS_EX_CLIENTEDGE) != 0, "border");
      require(((style & ES_NUMBER) != 0) == (kind == ControlKind::DigitsEdit),
              kind == ControlKind::DigitsEdit ? "digits only" : "not digits only");
      break;
    case ControlKind::Button:
      require((style & BS_TYPEMASK) == BS_PUSHBUTTON, "plain push button, not the default button");
      require(tabStop, "tab stop");
      break;
    case ControlKind::GroupBox:
    case ControlKind::FlatGroupBox:
      require((style & BS_TYPEMASK) == BS_GROUPBOX, "group box");
      if (kind == ControlKind::FlatGroupBox) require((style & BS_FLAT) != 0, "flat");
      break;
    case ControlKind::Combo:
      require((style & 0x3) == CBS_DROPDOWN, "drop-down with an editable field");
      require((style & CBS_SORT) == 0, "unsorted");
      // The vertical scroll bar cannot be checked from outside: the combo box hands WS_VSCROLL on to its
      // list, and Wine's list shows (and flags) it only while the items do not fit.
      require(tabStop, "tab stop");
      break;
  }
  return problems;
}

std::string Describe(const ExpectedControl& row, size_t index) {
  return "control #" + std::to_string(index + 1) + " (id " + std::to_string(row.id) + ")";
}

class MainDialogTest : public SharedToolTest {};

TEST_F(MainDialogTest, HoldsItsControlsInTemplateOrderWithIdsClassesAndStartTexts) {
  const auto children = ui_driver::ChildrenInZOrder(Dialog().Handle());
  const auto& expected = MainDialogControls();
  ASSERT_EQ(children.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const ExpectedControl& row = expected[i];
    HWND child = children[i];
    const int id = GetDlgCtrlID(child);
    if (row.id == -1) {
      // Unnamed controls carry the template's "no id" (65535 as a 16-bit id, -1 as an int).
      EXPECT_TRUE(id == -1 || id == 0xFFFF) << Describe(row, i) << " has id " << id;
    } else {
      EXPECT_EQ(id, row.id) << Describe(row, i);
    }
    EXPECT_EQ(ClassNameOf(child), ExpectedClass(row.kind)) << Describe(row, i);
    if (row.kind == ControlKind::Picture) {
      // A picture's text names its bitmap resource by number.
      EXPECT_EQ(ui_driver::TextOf(child), std::wstring({L'\xFFFF', static_cast<wchar_t>(142)})) << Describe(row, i);
    } else if (row.text != nullptr) {
      EXPECT_EQ(ui_driver::TextOf(child), row.text) << Describe(row, i);
    }
  }
}

TEST_F(MainDialogTest, ControlsKeepTheirStyles) {
  const auto children = ui_driver::ChildrenInZOrder(Dialog().Handle());
  const auto& expected = MainDialogControls();
  ASSERT_EQ(children.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(StyleProblems(expected[i].kind, children[i]), "") << Describe(expected[i], i);
    EXPECT_TRUE(IsWindowVisible(children[i])) << Describe(expected[i], i) << " is hidden";
  }
}

TEST_F(MainDialogTest, DialogAndControlsStandWhereTheTemplatePutsThem) {
  const ui_driver::DialogUnitMapper units(L"宋体", 9);
  ASSERT_TRUE(units.Valid());
  HWND dialog = Dialog().Handle();

  RECT client{};
  GetClientRect(dialog, &client);
  const PixelRect size = units.ToPixels(0, 0, 541, 299);
  EXPECT_EQ(client.right, size.width);
  EXPECT_EQ(client.bottom, size.height);

  const auto style = static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE));
  EXPECT_NE(style & WS_CAPTION, 0u);
  EXPECT_NE(style & WS_SYSMENU, 0u);
  EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u) << "no minimise or maximise box";
  EXPECT_NE(exStyle & WS_EX_APPWINDOW, 0u) << "a taskbar button of its own";

  // Centred in the work area.
  RECT frame{};
  RECT work{};
  GetWindowRect(dialog, &frame);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, (work.top + work.bottom) / 2, 1);

  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  const auto children = ui_driver::ChildrenInZOrder(dialog);
  const auto& expected = MainDialogControls();
  ASSERT_EQ(children.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const ExpectedControl& row = expected[i];
    const PixelRect want = units.ToPixels(row.x, row.y, row.width, row.height);
    const PixelRect seen = ui_driver::RectInParent(children[i]);
    EXPECT_EQ(seen.x, want.x) << Describe(row, i);
    EXPECT_EQ(seen.y, want.y) << Describe(row, i);
    if (row.kind == ControlKind::Picture) {
      // The picture takes its bitmap's size, 100 x 100 pixels at 96 dpi and in proportion at any other.
      EXPECT_EQ(seen.width, MulDiv(100, dpi, 96)) << Describe(row, i);
      EXPECT_EQ(seen.height, MulDiv(100, dpi, 96)) << Describe(row, i);
      continue;
    }
    EXPECT_EQ(seen.width, want.width) << Describe(row, i);
    // A combo box's template height is its height with the list dropped down.
    if (row.kind == ControlKind::Combo) {
      EXPECT_LE(seen.height, want.height) << Describe(row, i);
    } else {
      EXPECT_EQ(seen.height, want.height) << Describe(row, i);
    }
  }
}

TEST_F(MainDialogTest, StartsWithTheDefaults) {
  EXPECT_EQ(Dialog().Text(IDC_DEVICE_IP), L"192.168.1.2");
  EXPECT_EQ(Dialog().Text(IDC_AREA), L"01");
  EXPECT_EQ(Dialog().Text(IDC_BUILDING), L"01");
  EXPECT_EQ(Dialog().Text(IDC_UNIT), L"01");
  EXPECT_EQ(Dialog().Text(IDC_ROOM), L"0101");
  EXPECT_EQ(Dialog().Text(IDC_DEVICE_NUMBER), L"01");
  // The working directory at start-up, not the executable's folder.
  EXPECT_EQ(Dialog().Text(IDC_SOFTWARE_PATH), Folder().Path() + L"\\image.dd");
  EXPECT_EQ(Dialog().Text(IDC_NETWORK_PATH), Folder().Path() + L"\\netcfg.dat");

  EXPECT_EQ(Dialog().ComboItems(IDC_DEVICE_TYPE), DeviceTypeItems());
  EXPECT_EQ(Dialog().ComboItems(IDC_UNLOCK_LEVEL), UnlockLevelItems());
  EXPECT_EQ(Dialog().ComboItems(IDC_SENSOR_MODE), SensorModeItems());
  EXPECT_EQ(Dialog().ComboItems(IDC_SERIAL_PORT), SerialPortItems());
  EXPECT_EQ(Dialog().ComboSelection(IDC_DEVICE_TYPE), 1);
  EXPECT_EQ(Dialog().ComboSelection(IDC_UNLOCK_LEVEL), CB_ERR);
  EXPECT_EQ(Dialog().ComboSelection(IDC_SENSOR_MODE), CB_ERR);
  EXPECT_EQ(Dialog().ComboSelection(IDC_SERIAL_PORT), CB_ERR);

  // The first tab stop, the IP field, has the focus.
  EXPECT_EQ(ui_driver::FocusedControl(Dialog().Handle()), Dialog().Control(IDC_DEVICE_IP));
}

struct TypingCase {
  int id;
  std::wstring typed;
  std::wstring kept;
};

TEST_F(MainDialogTest, FieldsKeepTheirTypingRules) {
  EXPECT_EQ(Dialog().EditLimit(IDC_DEVICE_IP), 15);
  EXPECT_EQ(Dialog().EditLimit(IDC_AREA), 16);

  const TypingCase cases[] = {
      {IDC_DEVICE_IP, L"127.000.000.0015", L"127.000.000.001"},  // a sixteenth character is refused
      {IDC_AREA, L"12345678901234567", L"1234567890123456"},     // a seventeenth too
      {IDC_AREA, L"1a2-3 4.", L"1234"},                          // digits only
      {IDC_BUILDING, L"x12y", L"12"},
      {IDC_UNIT, L"3.4", L"34"},
      {IDC_ROOM, L"05-02", L"0502"},
      {IDC_DEVICE_NUMBER, L"+7", L"7"},
      {IDC_UNLOCK_DELAY, L"12a", L"12a"},  // the delay and card fields take any text
      {IDC_CARD_NUMBER, L"ab 12", L"ab 12"},
  };
  for (const auto& typing : cases) {
    const std::wstring before = Dialog().Text(typing.id);
    ASSERT_TRUE(Dialog().SetText(typing.id, L""));
    ASSERT_TRUE(Dialog().TypeCharacters(typing.id, typing.typed));
    EXPECT_EQ(Dialog().Text(typing.id), typing.kept)
        << "field " << typing.id << " typed " << testing::PrintToString(typing.typed);
    Dialog().SetText(typing.id, before);
  }
}

TEST_F(MainDialogTest, RealKeysIntoTheIpFieldStopAtFifteenCharacters) {
  ASSERT_TRUE(Dialog().SetText(IDC_DEVICE_IP, L""));
  ASSERT_TRUE(ui_driver::FocusControl(Dialog().Control(IDC_DEVICE_IP), ui_driver::kActionTimeoutMs));
  ASSERT_TRUE(ui_driver::TypeKeys(L"127.000.000.0015"));
  // Every key handled, the sixteenth too: only then does the text show whether it was refused.
  ASSERT_TRUE(Dialog().WaitUntilHandled());
  EXPECT_EQ(Dialog().Text(IDC_DEVICE_IP), L"127.000.000.001");
  Dialog().SetText(IDC_DEVICE_IP, L"192.168.1.2");
}

TEST_F(MainDialogTest, SystemMenuCommandShowsTheAboutBoxOverADisabledDialog) {
  // Enter and Esc both close it, and the main dialog takes input again.
  for (WORD closingKey : {VK_ESCAPE, VK_RETURN}) {
    SCOPED_TRACE(closingKey == VK_ESCAPE ? "Esc" : "Enter");
    ASSERT_TRUE(Dialog().PostSystemCommand(IDM_ABOUTBOX));
    HWND about = ui_driver::WaitForTopLevelWindow(Tool().Process().Id(), L"#32770", L"关于Halvane系统配置工具",
                                                  ui_driver::kActionTimeoutMs);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(GetWindow(about, GW_OWNER), Dialog().Handle());
    EXPECT_FALSE(Dialog().Enabled()) << "the main dialog must not react while the About box is open";

    bool versionShown = false;
    for (HWND child : ui_driver::ChildrenInZOrder(about)) {
      if (ui_driver::TextOf(child) != L"Halvane系统配置工具 V2.3") continue;
      versionShown = true;
      EXPECT_NE(static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE)) & SS_NOPREFIX, 0u);
    }
    EXPECT_TRUE(versionShown);

    ASSERT_TRUE(ui_driver::ActivateWindow(about, ui_driver::kActionTimeoutMs));
    ui_driver::PressKey(closingKey);
    EXPECT_TRUE(ui_driver::WaitForWindowGone(about, ui_driver::kActionTimeoutMs));
    EXPECT_TRUE(ui_driver::WaitUntil([&] { return Dialog().Enabled(); }, ui_driver::kActionTimeoutMs));
    if (IsWindow(about)) PostMessageW(about, WM_CLOSE, 0, 0);
  }
}

// The tool ends by the dialog's OK and Cancel paths; each case needs a tool of its own.
class ToolEndTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tool_.Start(folder_.Path())) << testing::PrintToString(tool_.Error()); }
  ScratchFolder folder_;
  ToolSession tool_;
};

TEST_F(ToolEndTest, EnterInTheIpFieldEndsTheTool) {
  ASSERT_TRUE(ui_driver::FocusControl(tool_.Dialog().Control(IDC_DEVICE_IP), ui_driver::kActionTimeoutMs));
  ui_driver::PressKey(VK_RETURN);
  EXPECT_TRUE(tool_.Process().WaitForExit(ui_driver::kActionTimeoutMs));
}

TEST_F(ToolEndTest, EscEndsTheTool) {
  ASSERT_TRUE(ui_driver::FocusControl(tool_.Dialog().Control(IDC_DEVICE_IP), ui_driver::kActionTimeoutMs));
  ui_driver::PressKey(VK_ESCAPE);
  EXPECT_TRUE(tool_.Process().WaitForExit(ui_driver::kActionTimeoutMs));
}

TEST_F(ToolEndTest, EnterOnAPushButtonClicksItAndTheToolStays) {
  // No button is the default button, so Enter clicks the focused one instead of ending the dialog.
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  tool_.SetTarget(terminal.AddressText());
  // Tab moves the focus from the IP field to the next tab stop, the verify button, as a user would.
  ASSERT_TRUE(ui_driver::FocusControl(tool_.Dialog().Control(IDC_DEVICE_IP), ui_driver::kActionTimeoutMs));
  ui_driver::PressKey(VK_TAB);
  ASSERT_TRUE(ui_driver::WaitUntil(
      [&] { return ui_driver::FocusedControl(tool_.Dialog().Handle()) == tool_.Dialog().Control(IDC_VERIFY); },
      ui_driver::kActionTimeoutMs));
  ui_driver::PressKey(VK_RETURN);
  EXPECT_EQ(tool_.AnswerBox(kBoxTimeoutMs), OkBox(L"系统验证成功!"));
  EXPECT_EQ(terminal.ExchangesAfter(1).size(), 1u);
  EXPECT_TRUE(tool_.Running());
}

TEST_F(ToolEndTest, EnterWithOverlongTextsKeepsTheToolOpenWithTheLengthMessage) {
  // Typing cannot go past the limits, but text set otherwise can; the OK path checks the lengths again.
  struct Overlong {
    int id;
    std::wstring text;
    std::wstring message;
  };
  const Overlong cases[] = {
      {IDC_DEVICE_IP, L"127.000.000.0001", L"请输入不超过 15 个字符。"},
      {IDC_AREA, L"12345678901234567", L"请输入不超过 16 个字符。"},
  };
  for (const auto& overlong : cases) {
    SCOPED_TRACE(overlong.id);
    const std::wstring before = tool_.Dialog().Text(overlong.id);
    ASSERT_TRUE(tool_.Dialog().SetText(overlong.id, overlong.text));
    ASSERT_TRUE(ui_driver::FocusControl(tool_.Dialog().Control(IDC_DEVICE_IP), ui_driver::kActionTimeoutMs));
    ui_driver::PressKey(VK_RETURN);
    EXPECT_EQ(tool_.AnswerBox(kBoxTimeoutMs), OkBox(overlong.message));
    EXPECT_TRUE(tool_.Running());
    tool_.Dialog().SetText(overlong.id, before);
  }
  // With the texts within their limits the same key ends the tool.
  ASSERT_TRUE(ui_driver::FocusControl(tool_.Dialog().Control(IDC_DEVICE_IP), ui_driver::kActionTimeoutMs));
  ui_driver::PressKey(VK_RETURN);
  EXPECT_TRUE(tool_.Process().WaitForExit(ui_driver::kActionTimeoutMs));
}

TEST_F(ToolEndTest, CloseBoxEndsTheTool) {
  ASSERT_TRUE(tool_.Dialog().PostSystemCommand(SC_CLOSE));
  EXPECT_TRUE(tool_.Process().WaitForExit(ui_driver::kActionTimeoutMs));
}

TEST(ToolStartTest, InADriveRootTheDefaultPathsHoldTwoSeparators) {
  ScratchFolder output;
  ToolSession tool;
  ASSERT_TRUE(tool.Start(L"C:\\", output.Path())) << testing::PrintToString(tool.Error());
  EXPECT_EQ(tool.Dialog().Text(IDC_SOFTWARE_PATH), L"C:\\\\image.dd");
  EXPECT_EQ(tool.Dialog().Text(IDC_NETWORK_PATH), L"C:\\\\netcfg.dat");
}

}  // namespace
