// The application object of the tool: common controls, the main dialog, and nothing after it.
#include "file_client_app.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "file_client_dlg.h"
#include "fleet_window/fleet_window.h"

namespace app {

CFileClientApp theApp;

namespace {

// "HalvaneConfig.exe /fleet [LIST.csv]" (or -fleet) opens the fleet window instead of the main dialog,
// with the list already imported when one is named.
bool FleetWindowRequested(std::wstring& listPath) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return false;
  bool requested = false;
  for (int i = 1; i < count; ++i) {
    if (_wcsicmp(arguments[i], L"/fleet") == 0 || _wcsicmp(arguments[i], L"-fleet") == 0) {
      requested = true;
    } else if (requested && listPath.empty()) {
      listPath = arguments[i];
    }
  }
  LocalFree(arguments);
  return requested;
}

}  // namespace

bool CFileClientApp::InitInstance() {
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof(controls);  // 8
  controls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);

  winkit::WinApp::InitInstance();
  SetRegistryKey(L"应用程序向导生成的本地应用程序");

  std::wstring listPath;
  if (FleetWindowRequested(listPath)) {
    CFleetWnd fleetWindow(listPath);
    SetMainWindow(&fleetWindow);
    fleetWindow.DoModalUnowned();
    SetMainWindow(nullptr);
    return false;
  }
  {
    CFileClientDlg dialog;
    SetMainWindow(&dialog);
    dialog.DoModal();
    SetMainWindow(nullptr);
  }
  // The dialog has ended: the application ends too, without a message loop of its own.
  return false;
}

}  // namespace app
