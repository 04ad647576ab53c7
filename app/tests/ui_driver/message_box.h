// Waits for a message box of the tool, reads its text, icon and default button, and answers it with OK.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "bounded_wait.h"
#include "icon_reading.h"

namespace ui_driver {

struct MessageBoxReading {
  HWND box = nullptr;
  HWND owner = nullptr;
  std::wstring title;
  std::wstring text;
  BoxIcon icon = BoxIcon::Unknown;
  int defaultButton = 0;  // the id of the button Enter presses (IDYES, IDNO, ...); 0 when none is the default
};

// Ids of the parts of a message box: the text static, and the icon static (Wine's id, then Windows' id).
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr int kWineMessageBoxIconId = 1088;
constexpr int kWindowsMessageBoxIconId = 20;

// Waits (bounded) for a visible dialog-class window (#32770) of the process with that title.
std::optional<MessageBoxReading> WaitForMessageBox(DWORD processId, const std::wstring& title, int timeoutMs);
// True when such a box is showing right now.
bool MessageBoxShowing(DWORD processId, const std::wstring& title);
// True when such a box exists, shown or not yet: a box is created before its modal loop starts and shown
// only once that loop finds the queue empty. For "no box came" after WaitUntilHandled, which can return
// inside that loop before the box is shown.
bool MessageBoxOpen(DWORD processId, const std::wstring& title);
// Clicks the box's OK button and waits (bounded) until the box has gone.
bool PressOk(HWND box, int timeoutMs = kActionTimeoutMs);

}  // namespace ui_driver
