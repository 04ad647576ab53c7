// The window's dpi and the dialog manager's rescaling, through functions older Windows releases lack.
#include "winkit/display_dpi.h"

namespace winkit {
namespace {

// Looked up at run time: the program also runs on Windows 7, whose user32 has neither function.
template <typename Function>
Function User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                           : nullptr;
}

// DDC_DISABLE_ALL of SetDialogDpiChangeBehavior.
constexpr int kDialogManagerRescalesNothing = 0x0001;

}  // namespace

UINT WindowDpi(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
  if (getDpiForWindow != nullptr && window != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi > 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return kDefaultDpi;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

void KeepDialogManagerFromRescaling(HWND dialog) {
  using SetBehaviorFunction = BOOL(WINAPI*)(HWND, int, int);
  static const auto setBehavior = User32Function<SetBehaviorFunction>("SetDialogDpiChangeBehavior");
  if (setBehavior != nullptr) {
    setBehavior(dialog, kDialogManagerRescalesNothing, kDialogManagerRescalesNothing);
  }
}

}  // namespace winkit
