// Real key presses into a control of another process: the control is focused with the input queues
// attached, then keybd_event types, so the keys travel through the tool's own message loop.
#pragma once

#include <windows.h>

#include <string>

namespace ui_driver {

// Brings the control's top-level window to the front and puts the keyboard focus on the control;
// true when the control's thread reports it as focused.
bool FocusControl(HWND control, int timeoutMs);
// Brings a top-level window to the front as the active window of its thread, for windows that hold no
// focusable control (keys then go to the window itself); true when its thread reports it as active.
bool ActivateWindow(HWND window, int timeoutMs);
// The control that has the keyboard focus in the window's thread (nullptr if none).
HWND FocusedControl(HWND window);
// One press and release of a virtual key, delivered to the window that has the focus.
void PressKey(WORD virtualKey);
// Presses the keys of digits, letters, '.', and ' ' one by one (others are not supported and return false).
bool TypeKeys(const std::wstring& text);

}  // namespace ui_driver
