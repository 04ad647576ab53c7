// Follows a dialog to a display of another scale: its controls' places and its font, scaled from what the
// dialog had when it was made, so moving back and forth never drifts.
#pragma once

#include <windows.h>

#include <vector>

namespace winkit {

class DialogDpiScaling {
 public:
  DialogDpiScaling() = default;
  ~DialogDpiScaling();  // the fonts it made; the dialog's window is gone by then
  DialogDpiScaling(const DialogDpiScaling&) = delete;
  DialogDpiScaling& operator=(const DialogDpiScaling&) = delete;

  // Records the dialog's dpi, font and every control's place, once the dialog has been made.
  void Capture(HWND dialogWindow, UINT dpi);
  UINT CapturedDpi() const { return capturedDpi; }
  UINT Dpi() const { return currentDpi; }
  // Moves and resizes the controls for `dpi` and gives them the dialog's font made for it (the font of
  // every control that had a font). The dialog's own frame is the caller's: WM_DPICHANGED suggests it.
  void ScaleControls(UINT dpi);
  // A length in pixels at the captured dpi, for `dpi`.
  int Scaled(int pixels, UINT dpi) const;

 private:
  struct Control {
    HWND window;
    RECT place;  // dialog client coordinates at capture
  };
  HWND dialog = nullptr;
  UINT capturedDpi = 0;
  UINT currentDpi = 0;
  LOGFONTW capturedFont{};
  bool hasFont = false;
  std::vector<Control> controls;
  HFONT font = nullptr;  // made here for currentDpi; nullptr while the dialog's own font serves
};

}  // namespace winkit
