// The application object: application name from the executable, main window, start-up.
#include "winkit/win_app.h"

#include <vector>

#include "winkit/modal_dialog.h"

namespace winkit {
namespace {

// Keeps the application object reachable through a global pointer set by its constructor; Run
// stores the module and name before InitInstance, so start-up code can already use both.
WinApp* currentApp = nullptr;

std::wstring ExecutableStem() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    // A length equal to the buffer size means truncation: a 300-character path fails at 260 and
    // fits at 520.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // truncated: try again with more room
  }
  std::wstring name(path.begin(), path.end());
  const std::size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  // Cuts at the last dot only: tool.v2.exe gives tool.v2.
  const std::size_t dot = name.find_last_of(L'.');
  if (dot != std::wstring::npos) name.erase(dot);
  return name;
}

}  // namespace

WinApp::WinApp() { currentApp = this; }

WinApp::~WinApp() {
  // An object constructed later may hold the pointer by now, and must keep it.
  if (currentApp == this) currentApp = nullptr;
}

WinApp* WinApp::Current() { return currentApp; }

HINSTANCE AppInstance() {
  const WinApp* app = WinApp::Current();
  return app && app->Instance() ? app->Instance() : GetModuleHandleW(nullptr);
}

int WinApp::Run(HINSTANCE processInstance) {
  instance = processInstance;
  appName = ExecutableStem();
  InitInstance();
  // A dialog registered during InitInstance may be gone once it returns.
  mainWindow = nullptr;
  return 0;
}

HWND WinApp::MainWindowHandle() const { return mainWindow ? mainWindow->Handle() : nullptr; }

bool WinApp::InitInstance() { return true; }

}  // namespace winkit
