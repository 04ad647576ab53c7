// The application message box: owner, title and the default icon of plain OK boxes.
#include "winkit/app_message_box.h"

#include "winkit/win_app.h"

namespace winkit {

int AppMessageBox(const std::wstring& text, UINT type) {
  const WinApp* app = WinApp::Current();
  return AppMessageBox(app ? app->MainWindowHandle() : nullptr, text, type);
}

int AppMessageBox(HWND owner, const std::wstring& text, UINT type) {
  if ((type & MB_ICONMASK) == 0 && (type & MB_TYPEMASK) == MB_OK) type |= MB_ICONEXCLAMATION;
  const WinApp* app = WinApp::Current();
  const std::wstring title = app ? app->AppName() : std::wstring();
  return MessageBoxW(owner, text.c_str(), title.c_str(), type);
}

}  // namespace winkit
