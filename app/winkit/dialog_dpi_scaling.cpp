// Rescaling a dialog's controls and font for a display of another scale.
#include "winkit/dialog_dpi_scaling.h"

namespace winkit {
namespace {

// Records the places of a dialog's direct children and its font, then computes every later layout
// from that record instead of from the current one. Capture has to come first, since ScaleControls
// returns at once while no dialog is recorded. The object owns at most one font, and deletes it
// only after the controls have been offered its successor.
BOOL CALLBACK CollectChild(HWND child, LPARAM context) {
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(child);
  return TRUE;
}

}  // namespace

DialogDpiScaling::~DialogDpiScaling() {
  if (font != nullptr) DeleteObject(font);
}

void DialogDpiScaling::Capture(HWND dialogWindow, UINT dpi) {
  dialog = dialogWindow;
  capturedDpi = dpi;
  currentDpi = dpi;
  controls.clear();
  hasFont = false;
  if (auto dialogFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0))) {
    hasFont = GetObjectW(dialogFont, sizeof(capturedFont), &capturedFont) == sizeof(capturedFont);
  }
  std::vector<HWND> windows;
  EnumChildWindows(dialog, &CollectChild, reinterpret_cast<LPARAM>(&windows));
  for (HWND window : windows) {
    if (GetParent(window) != dialog) continue;  // a combo box's own edit follows its combo box
    RECT place{};
    GetWindowRect(window, &place);
    // Screen to client coordinates, with the RECT passed as its two corner points.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    controls.push_back(Control{window, place});
  }
}

int DialogDpiScaling::Scaled(int pixels, UINT dpi) const {
  // MulDiv rounds to the nearest pixel: captured at 96, a length of 10 becomes 13 at 120 (12.5
  // rounded up). Before a capture the length comes back unchanged.
  return capturedDpi == 0 ? pixels : MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(capturedDpi));
}

void DialogDpiScaling::ScaleControls(UINT dpi) {
  if (dialog == nullptr || dpi == 0 || dpi == currentDpi) return;
  HFONT made = nullptr;
  if (hasFont && dpi != capturedDpi) {
    LOGFONTW scaled = capturedFont;
    // The sign survives the scaling, so a negative height still means character height: -12 at 96
    // becomes -18 at 144.
    scaled.lfHeight = Scaled(capturedFont.lfHeight, dpi);
    made = CreateFontIndirectW(&scaled);
  }
  // Back at the captured dpi the dialog's own font serves again.
  HFONT fontForDpi = made != nullptr ? made : reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));

  HDWP moves = BeginDeferWindowPos(static_cast<int>(controls.size()));
  for (const Control& control : controls) {
    if (!IsWindow(control.window)) continue;
    if (fontForDpi != nullptr && SendMessageW(control.window, WM_GETFONT, 0, 0) != 0) {
      SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(fontForDpi), FALSE);
    }
    const int x = Scaled(control.place.left, dpi);
    const int y = Scaled(control.place.top, dpi);
    // Edges are scaled, not sizes, so controls that touch still touch. From 96 to 120, edges 10
    // and 21 become 13 and 26, a width of 13, while scaling the width 11 itself would give 14.
    const int width = Scaled(control.place.right, dpi) - x;
    const int height = Scaled(control.place.bottom, dpi) - y;
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (moves != nullptr) {
      moves = DeferWindowPos(moves, control.window, nullptr, x, y, width, height, flags);
    } else {
      SetWindowPos(control.window, nullptr, x, y, width, height, flags);
    }
  }
  if (moves != nullptr) EndDeferWindowPos(moves);
  // The controls hold the new font now: the one made for the dpi before can go.
  if (font != nullptr) DeleteObject(font);
  font = made;
  currentDpi = dpi;
  InvalidateRect(dialog, nullptr, TRUE);
}

}  // namespace winkit
