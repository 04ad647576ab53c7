// Reads and drives the controls of a dialog that lives in another process, by control id.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "bounded_wait.h"

namespace ui_driver {

// Position and size of a window in the client coordinates of its parent, in pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

PixelRect RectInParent(HWND window);

class RemoteDialog {
 public:
  explicit RemoteDialog(HWND dialog = nullptr) : dialog_(dialog) {}

  HWND Handle() const { return dialog_; }
  bool Exists() const { return dialog_ != nullptr && IsWindow(dialog_) != FALSE; }
  bool Enabled() const { return IsWindowEnabled(dialog_) != FALSE; }
  HWND Control(int id) const { return GetDlgItem(dialog_, id); }

  std::wstring Text(int id) const;
  // WM_SETTEXT; the dialog is not notified beyond what the control itself sends.
  bool SetText(int id, const std::wstring& text) const;
  int EditLimit(int id) const;  // EM_GETLIMITTEXT

  std::vector<std::wstring> ComboItems(int id) const;
  int ComboSelection(int id) const;  // CB_ERR (-1) when nothing is selected
  // CB_SETCURSEL, then CBN_SELCHANGE to the dialog, because CB_SETCURSEL alone notifies nobody.
  // An index of -1 clears the selection (an index past the end does not, under Wine).
  bool SelectComboEntry(int id, int index) const;
  // CB_SETCURSEL only, for the cases in which the dialog must not hear about it.
  bool SetComboSelectionQuietly(int id, int index) const;

  // Posts BM_CLICK, as a user's click arrives through the queue, and returns at once: the driver goes on
  // while the handler shows its modal message box, and reads and answers that box. Nothing read right after
  // it shows the click's effect yet; use ClickAndWait, or answer the box (which waits), before reading.
  bool Click(int id) const;
  // The one way to click a button whose handler ends without a box: posts BM_CLICK and returns once the
  // dialog's thread has handled it (WaitUntilHandled), so what is read next shows the click's effect.
  // False when the button is missing or the click was not handled within timeoutMs.
  bool ClickAndWait(int id, int timeoutMs = kActionTimeoutMs) const;
  // After a posted message (PostSystemCommand, WM_CLOSE) or typed keys: waits until the dialog's thread has
  // handled them; see ui_driver::WaitUntilHandled.
  bool WaitUntilHandled(int timeoutMs = kActionTimeoutMs) const;
  // Sends one WM_CHAR per character to the control, as typing would, and returns when all were handled:
  // the control's own rules (typing limit, digits only) apply.
  bool TypeCharacters(int id, const std::wstring& text) const;
  // Posts WM_SYSCOMMAND with the command to the dialog, as the system menu does, and returns at once
  // (the command may open a modal window); wait for the window it opens, or WaitUntilHandled, before reading.
  bool PostSystemCommand(WPARAM command) const;

 private:
  HWND dialog_;
};

}  // namespace ui_driver
