// The application object of the tool: common controls, the main dialog, and nothing after it.
#include "file_client_app.h"

#include <commctrl.h>

#include "file_client_dlg.h"

CFileClientApp theApp;

bool CFileClientApp::InitInstance() {
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof(controls);  // 8
  controls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);

  winkit::WinApp::InitInstance();
  SetRegistryKey(L"应用程序向导生成的本地应用程序");

  {
    CFileClientDlg dialog;
    SetMainWindow(&dialog);
    dialog.DoModal();
    SetMainWindow(nullptr);
  }
  // The dialog has ended: the application ends too, without a message loop of its own.
  return false;
}
