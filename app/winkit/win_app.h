// The application object: one global instance, started by WinMain, initialised by InitInstance.
#pragma once

#include <windows.h>

#include <string>

namespace winkit {

class ModalDialog;

// The module of the running application: the instance WinMain was given, or the executable's own module
// before that (tests that build dialogs without an application object).
HINSTANCE AppInstance();

class WinApp {
 public:
  WinApp();
  virtual ~WinApp();
  WinApp(const WinApp&) = delete;
  WinApp& operator=(const WinApp&) = delete;

  // The one application object of the process, or nullptr before it is constructed.
  static WinApp* Current();

  // Called by WinMain: records the instance and the application name, then runs InitInstance.
  // The application keeps no message loop of its own; the result is the process's exit code.
  int Run(HINSTANCE processInstance);

  HINSTANCE Instance() const { return instance; }
  // The executable's file name without its directory and extension.
  const std::wstring& AppName() const { return appName; }
  // The window that owns the application's message boxes; nullptr when none is open.
  HWND MainWindowHandle() const;

 protected:
  // The application's own start-up. The base version only completes the framework's set-up.
  virtual bool InitInstance();
  void SetMainWindow(ModalDialog* dialog) { mainWindow = dialog; }
  // Names the key under which settings would be kept. The tool keeps no settings, so the name is
  // neither kept nor written anywhere and the registry is not touched.
  void SetRegistryKey(const wchar_t* /*key*/) {}

 private:
  HINSTANCE instance = nullptr;
  std::wstring appName;
  ModalDialog* mainWindow = nullptr;
};

}  // namespace winkit
