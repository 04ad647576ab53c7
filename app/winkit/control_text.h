// The whole text of a window, however long it is.
#pragma once

#include <windows.h>

#include <string>

namespace winkit {

std::wstring WindowText(HWND window);

}  // namespace winkit
