// Finds the tool's windows from outside its process: top-level windows by process, class and caption,
// and a dialog's child controls in their Z order (which is the template order).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ui_driver {

std::wstring ClassNameOf(HWND window);
// The text of any window, read with WM_GETTEXT (also for controls of another process); empty on failure.
std::wstring TextOf(HWND window);
// Replaces the text of any window with WM_SETTEXT; true when the window took it.
bool SetTextOf(HWND window, const std::wstring& text);

// Visible top-level windows of the process with that class and caption (class or caption empty: any).
// visibleOnly false: also those not shown (yet), e.g. a message box between its creation and its first paint.
std::vector<HWND> TopLevelWindows(DWORD processId, const std::wstring& className, const std::wstring& caption,
                                  bool visibleOnly = true);
// Waits (bounded) for exactly such a window to appear; nullptr when none did within timeoutMs.
HWND WaitForTopLevelWindow(DWORD processId, const std::wstring& className, const std::wstring& caption, int timeoutMs);
// Waits (bounded) for a visible top-level window of the process with that class, owned by owner
// (e.g. a common dialog whose caption depends on the system's language); nullptr when none appeared.
HWND WaitForOwnedWindow(DWORD processId, HWND owner, const std::wstring& className, int timeoutMs);
// Waits (bounded) until the window no longer exists; true when it is gone.
bool WaitForWindowGone(HWND window, int timeoutMs);

// Direct children, first to last in Z order (GW_CHILD, then GW_HWNDNEXT).
std::vector<HWND> ChildrenInZOrder(HWND parent);
// The first descendant (depth first, in Z order) with that class and, unless id is -1, that control id.
HWND FindDescendant(HWND ancestor, const std::wstring& className, int id = -1);

}  // namespace ui_driver
