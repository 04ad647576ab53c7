// Message-box access of the window-test driver.
#include "message_box.h"

#include "window_search.h"

namespace ui_driver {

namespace {

const wchar_t kDialogClass[] = L"#32770";

HWND IconStatic(HWND box) {
  HWND icon = GetDlgItem(box, kWineMessageBoxIconId);
  return icon != nullptr ? icon : GetDlgItem(box, kWindowsMessageBoxIconId);
}

// The button drawn as the default (BS_DEFPUSHBUTTON), which Enter presses: the box gives that style to the
// button its MB_DEFBUTTONn names before it is shown.
int DefaultButton(HWND box) {
  for (HWND child : ChildrenInZOrder(box)) {
    if (lstrcmpiW(ClassNameOf(child).c_str(), L"Button") != 0) continue;
    if ((GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return GetDlgCtrlID(child);
  }
  return 0;
}

}  // namespace

std::optional<MessageBoxReading> WaitForMessageBox(DWORD processId, const std::wstring& title, int timeoutMs) {
  HWND box = WaitForTopLevelWindow(processId, kDialogClass, title, timeoutMs);
  if (box == nullptr) return std::nullopt;
  MessageBoxReading reading;
  reading.box = box;
  reading.owner = GetWindow(box, GW_OWNER);
  reading.title = TextOf(box);
  HWND text = GetDlgItem(box, kMessageBoxTextId);
  reading.text = text != nullptr ? TextOf(text) : std::wstring();
  reading.icon = ReadIcon(IconStatic(box));
  reading.defaultButton = DefaultButton(box);
  return reading;
}

bool MessageBoxShowing(DWORD processId, const std::wstring& title) {
  return !TopLevelWindows(processId, kDialogClass, title).empty();
}

bool MessageBoxOpen(DWORD processId, const std::wstring& title) {
  return !TopLevelWindows(processId, kDialogClass, title, false).empty();
}

bool PressOk(HWND box, int timeoutMs) {
  HWND ok = GetDlgItem(box, IDOK);
  if (ok == nullptr || !PostMessageW(ok, BM_CLICK, 0, 0)) return false;
  return WaitForWindowGone(box, timeoutMs);
}

}  // namespace ui_driver
