// The application object: one global instance, started by WinMain, initialised by InitInstance.
#pragma once

#include <windows.h>

#include <string>

namespace winkit {

class ModalDialog;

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
  int Run(HINSTANCE instance);

  HINSTANCE Instance() const { return instance_; }
  // The executable's file name without its directory and extension.
  const std::wstring& AppName() const { return appName_; }
  // The window that owns the application's message boxes; nullptr when none is open.
  HWND MainWindowHandle() const;
  const std::wstring& RegistryKey() const { return registryKey_; }

 protected:
  // The application's own start-up. The base version only completes the framework's set-up.
  virtual bool InitInstance();
  void SetMainWindow(ModalDialog* dialog) { mainWindow_ = dialog; }
  // Names the key under which settings would be kept. The tool keeps no settings, so nothing is
  // ever written there and the registry is not touched.
  void SetRegistryKey(const wchar_t* key) { registryKey_ = key; }

 private:
  HINSTANCE instance_ = nullptr;
  std::wstring appName_;
  std::wstring registryKey_;
  ModalDialog* mainWindow_ = nullptr;
};

}  // namespace winkit
