// Polling with a deadline for the window-test driver.
#include "bounded_wait.h"

namespace ui_driver {

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return condition();
    Sleep(static_cast<DWORD>(stepMs));
  }
}

}  // namespace ui_driver
