// The application message box: owned by the main window, titled with the application's name.
#pragma once

#include <windows.h>

#include <string>

namespace winkit {

// Modal over the application's main window. An OK box that names no icon is shown with the
// exclamation icon, so that every message of the tool carries a symbol.
int AppMessageBox(const std::wstring& text, UINT type = MB_OK);

// The same box with an explicit owner (a dialog that is not the main window).
int AppMessageBox(HWND owner, const std::wstring& text, UINT type);

}  // namespace winkit
