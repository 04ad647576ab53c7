// Placement of a dialog whose template gives no position of its own.
#pragma once

#include <windows.h>

namespace winkit {

// A template placed at 0,0 without DS_CENTER would open in the owner's top-left corner; such a
// dialog is centred over its owner (or the work area when it has none) instead.
void CenterIfTemplateAtOrigin(HWND dialog, HINSTANCE instance, UINT templateId);

}  // namespace winkit
