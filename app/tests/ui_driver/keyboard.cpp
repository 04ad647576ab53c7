// Keyboard input of the window-test driver.
#include "keyboard.h"

#include "bounded_wait.h"

namespace ui_driver {

namespace {

// A failed query gives an all-zero struct, so callers see null focus and active handles instead of
// leftovers. cbSize has to be filled in first, or GetGUIThreadInfo rejects the struct.
GUITHREADINFO InputStateOfThread(DWORD threadId) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(threadId, &info)) return GUITHREADINFO{};
  return info;
}

HWND FocusOfThread(DWORD threadId) { return InputStateOfThread(threadId).hwndFocus; }

// Letters and digits share their virtual-key code with the uppercase character: 'a' and 'A' both
// give 0x41, and only 'A' sets shifted. On false, key is left as the caller had it.
bool VirtualKeyOf(wchar_t character, WORD& key, bool& shifted) {
  shifted = false;
  if ((character >= L'0' && character <= L'9') || (character >= L'A' && character <= L'Z') || character == L' ') {
    key = static_cast<WORD>(character);
    shifted = character >= L'A' && character <= L'Z';
    return true;
  }
  if (character >= L'a' && character <= L'z') {
    key = static_cast<WORD>(character - L'a' + L'A');
    return true;
  }
  if (character == L'.') {
    key = VK_OEM_PERIOD;
    return true;
  }
  return false;
}

}  // namespace

bool FocusControl(HWND control, int timeoutMs) {
  const DWORD targetThread = GetWindowThreadProcessId(control, nullptr);
  const DWORD ownThread = GetCurrentThreadId();
  // SetFocus reaches only windows whose thread shares the caller's input queue, hence the
  // attachment around the focus calls.
  const bool attached = AttachThreadInput(ownThread, targetThread, TRUE) != FALSE;
  SetForegroundWindow(GetAncestor(control, GA_ROOT));
  SetFocus(control);
  if (attached) AttachThreadInput(ownThread, targetThread, FALSE);
  // The target thread's own report decides the result, so a failed attach or a refused foreground
  // change shows up as a timeout.
  return WaitUntil([&] { return FocusOfThread(targetThread) == control; }, timeoutMs);
}

HWND FocusedControl(HWND window) { return FocusOfThread(GetWindowThreadProcessId(window, nullptr)); }

bool ActivateWindow(HWND window, int timeoutMs) {
  const DWORD targetThread = GetWindowThreadProcessId(window, nullptr);
  const DWORD ownThread = GetCurrentThreadId();
  const bool attached = AttachThreadInput(ownThread, targetThread, TRUE) != FALSE;
  SetForegroundWindow(window);
  SetActiveWindow(window);
  SetFocus(window);
  if (attached) AttachThreadInput(ownThread, targetThread, FALSE);
  return WaitUntil([&] { return InputStateOfThread(targetThread).hwndActive == window; }, timeoutMs);
}

// keybd_event names no target and reports nothing, so focus must be settled first, and the key may
// still be unhandled on return.
void PressKey(WORD virtualKey) {
  const BYTE scan = static_cast<BYTE>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
  keybd_event(static_cast<BYTE>(virtualKey), scan, 0, 0);
  keybd_event(static_cast<BYTE>(virtualKey), scan, KEYEVENTF_KEYUP, 0);
}

// Stops at the first unsupported character with the earlier ones already typed: "a-b" presses A,
// then returns false.
bool TypeKeys(const std::wstring& text) {
  for (wchar_t character : text) {
    WORD key = 0;
    bool shifted = false;
    if (!VirtualKeyOf(character, key, shifted)) return false;
    if (shifted) keybd_event(VK_SHIFT, static_cast<BYTE>(MapVirtualKeyW(VK_SHIFT, MAPVK_VK_TO_VSC)), 0, 0);
    PressKey(key);
    if (shifted) {
      keybd_event(VK_SHIFT, static_cast<BYTE>(MapVirtualKeyW(VK_SHIFT, MAPVK_VK_TO_VSC)), KEYEVENTF_KEYUP, 0);
    }
  }
  return true;
}

}  // namespace ui_driver
