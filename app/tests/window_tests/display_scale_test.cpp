// The main dialog at the display's scale, as the screen shows it: every label on one line, the contact code
// at the size the dpi asks for and drawn crisp (only black and white, no stretched grey).
// The run's dpi is set by run_window_tests.sh (HALVANE_WINDOW_TESTS_DPI); at 96 dpi the checks hold trivially
// for the picture and the labels fit anyway, at 144 dpi they are the ones that matter.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bounded_wait.h"
#include "dialog_units.h"
#include "icon_reading.h"
#include "main_dialog_table.h"
#include "remote_dialog.h"
#include "shared_tool_test.h"
#include "window_search.h"

namespace {

// Until two captures in a row agree: a guard only, a settled control returns at once.
constexpr int kCaptureTimeoutMs = ui_driver::kActionTimeoutMs;

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

int Red(std::uint32_t argb) { return static_cast<int>((argb >> 16) & 0xFF); }
int Green(std::uint32_t argb) { return static_cast<int>((argb >> 8) & 0xFF); }
int Blue(std::uint32_t argb) { return static_cast<int>(argb & 0xFF); }
bool IsInk(std::uint32_t argb) { return Red(argb) + Green(argb) + Blue(argb) < 3 * 128; }

// The lowest row holding text ink, or -1 when the capture shows none. The screen shows the controls that
// overlap the label (an edit's border) on top of it: their pixels are not the label's.
int LowestInkRow(const ui_driver::Pixels& pixels, const ui_driver::PixelRect& label,
                 const std::vector<ui_driver::PixelRect>& covering) {
  auto covered = [&](int x, int y) {
    for (const ui_driver::PixelRect& other : covering) {
      const int px = label.x + x;
      const int py = label.y + y;
      if (px >= other.x && px < other.x + other.width && py >= other.y && py < other.y + other.height) return true;
    }
    return false;
  };
  for (int y = pixels.height - 1; y >= 0; --y) {
    for (int x = 0; x < pixels.width; ++x) {
      if (IsInk(pixels.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels.width) +
                            static_cast<std::size_t>(x)]) &&
          !covered(x, y)) {
        return y;
      }
    }
  }
  return -1;
}

class DisplayScaleTest : public SharedToolTest {};

TEST_F(DisplayScaleTest, EveryLabelWithRoomForASecondLineUsesOnlyTheFirst) {
  std::printf("display at %d dpi\n", ScreenDpi());
  const ui_driver::DialogUnitMapper units(L"宋体", 9);
  ASSERT_TRUE(units.Valid());
  // A line of the dialog's font is 8 dialog units high.
  const int lineHeight = units.ToPixels(0, 0, 0, 8).height;
  const auto children = ui_driver::ChildrenInZOrder(Dialog().Handle());
  const auto& expected = MainDialogControls();
  ASSERT_EQ(children.size(), expected.size());
  int labelsLooked = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ExpectedControl& row = expected[i];
    if (row.kind != ControlKind::Label || row.height < 16) continue;
    const ui_driver::Pixels shown = ui_driver::SettledCapture(children[i], kCaptureTimeoutMs);
    ASSERT_FALSE(shown.argb.empty()) << "label #" << i + 1 << " could not be read from the screen";
    // Group boxes are frames around the label, not over it.
    std::vector<ui_driver::PixelRect> covering;
    for (std::size_t j = 0; j < expected.size(); ++j) {
      const ControlKind kind = expected[j].kind;
      if (j != i && kind != ControlKind::GroupBox && kind != ControlKind::FlatGroupBox) {
        covering.push_back(ui_driver::RectInParent(children[j]));
      }
    }
    const int lowest = LowestInkRow(shown, ui_driver::RectInParent(children[i]), covering);
    EXPECT_GE(lowest, 0) << "label #" << i + 1 << " shows no text";
    EXPECT_LT(lowest, lineHeight) << "label #" << i + 1 << " (" << row.x << "," << row.y
                                  << ") wraps onto a second line";
    ++labelsLooked;
  }
  EXPECT_GE(labelsLooked, 10);
}

TEST_F(DisplayScaleTest, ContactCodeIsDrawnForTheDpiInBlackAndWhiteOnly) {
  const int dpi = ScreenDpi();
  const auto children = ui_driver::ChildrenInZOrder(Dialog().Handle());
  const auto& expected = MainDialogControls();
  ASSERT_EQ(children.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].kind != ControlKind::Picture) continue;
    // 100 x 100 pixels at 96 dpi, in proportion at any other.
    const int side = MulDiv(100, dpi, 96);
    const ui_driver::PixelRect seen = ui_driver::RectInParent(children[i]);
    EXPECT_EQ(seen.width, side);
    EXPECT_EQ(seen.height, side);
    const ui_driver::Pixels shown = ui_driver::SettledCapture(children[i], kCaptureTimeoutMs);
    ASSERT_EQ(shown.width, side);
    std::size_t black = 0, white = 0, other = 0;
    for (const std::uint32_t pixel : shown.argb) {
      const int sum = Red(pixel) + Green(pixel) + Blue(pixel);
      if (sum == 0) {
        ++black;
      } else if (sum == 3 * 255) {
        ++white;
      } else {
        ++other;
      }
    }
    EXPECT_EQ(other, 0u) << "pixels neither black nor white: the code was stretched (" << black << " black, "
                         << white << " white)";
    EXPECT_GT(black, shown.argb.size() / 5) << "too little of the code is shown";
  }
}

}  // namespace
