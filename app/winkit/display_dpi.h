// The dpi a window is drawn at, and the dialog manager kept out of the dialog's own rescaling.
#pragma once

#include <windows.h>

namespace winkit {

constexpr UINT kDefaultDpi = 96;

// The dpi of the display the window is on (Windows 10 1607 and later), else the system's.
UINT WindowDpi(HWND window);

// On Windows 10 1703 and later the dialog manager rescales a per-monitor dialog by itself when it moves to a
// display of another scale; the dialog does that itself (DialogDpiScaling), the same on every release.
void KeepDialogManagerFromRescaling(HWND dialog);

}  // namespace winkit
