// Polling with a deadline for the window-test driver, and the wait until a window has handled its queue.
#include "bounded_wait.h"

namespace ui_driver {

namespace {

// Often enough that a paint is seen within a few milliseconds, without keeping a core busy.
constexpr int kPaintPollMs = 5;

int MsLeft(ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  return now < deadline ? static_cast<int>(deadline - now) : 0;
}

bool PaintPending(HWND window) {
  return IsWindow(window) != FALSE && IsWindowVisible(window) != FALSE && GetUpdateRect(window, nullptr, FALSE) != FALSE;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return condition();
    Sleep(static_cast<DWORD>(stepMs));
  }
}

bool WaitUntilHandled(HWND window, int timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
  for (int round = 0; round < 2; ++round) {
    if (!IsWindow(window)) return true;
    if (IsWindowVisible(window)) {
      // The window itself, not its children: the tool's controls are left alone, and nothing is erased, so
      // the paint draws no pixel anew.
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
      if (!WaitUntil([&] { return !PaintPending(window); }, MsLeft(deadline), kPaintPollMs)) return false;
    }
    DWORD_PTR ignored = 0;
    const int left = MsLeft(deadline);
    if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(left > 0 ? left : 1), &ignored)) {
      return !IsWindow(window);
    }
  }
  return true;
}

}  // namespace ui_driver
