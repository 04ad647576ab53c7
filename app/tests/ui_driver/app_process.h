// Starts the tool under test as a child process and ends it again by its own handle.
#pragma once

#include <windows.h>

#include <string>

namespace ui_driver {

struct LaunchOptions {
  std::wstring exePath;
  std::wstring workingDir;  // empty: the driver's own current directory
  std::wstring stdoutPath;
  std::wstring arguments;   // behind the quoted program path, as typed on a command line  // empty: the child's standard output goes nowhere
};

class AppProcess {
 public:
  AppProcess() = default;
  ~AppProcess();  // terminates a child that is still running
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  // CreateProcess with the options; false (and LastError() set) when the child could not start.
  bool Start(const LaunchOptions& options);
  bool Running() const;
  DWORD Id() const { return info_.dwProcessId; }
  DWORD MainThreadId() const { return info_.dwThreadId; }
  // Waits until the child has ended by itself; false when it is still running after timeoutMs.
  bool WaitForExit(int timeoutMs, DWORD* exitCode = nullptr);
  // Ends the child (if running) and waits, bounded, until it is gone; releases the handles.
  void Terminate();
  const std::wstring& LastError() const { return lastError_; }

 private:
  void CloseHandles();
  PROCESS_INFORMATION info_{};
  std::wstring lastError_;
};

// The whole content of a file as 8-bit text (empty when it cannot be read), e.g. a child's redirected stdout.
std::string ReadWholeFile(const std::wstring& path);

}  // namespace ui_driver
