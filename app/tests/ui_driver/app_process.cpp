// Child-process control of the window-test driver.
#include "app_process.h"

#include <vector>

namespace ui_driver {

namespace {

// Runs one child process at a time, optionally with its output going to a file, and lets the
// caller poll it, wait for it or kill it. The methods share info_, where a null hProcess means no
// child. Start ends any earlier child first, and the destructor ends the last one. ReadWholeFile
// stands apart and returns a file's raw bytes.
std::wstring ErrorText(const wchar_t* what) {
  return std::wstring(what) + L" failed, error " + std::to_wstring(GetLastError());
}

}  // namespace

AppProcess::~AppProcess() { Terminate(); }

bool AppProcess::Start(const LaunchOptions& options) {
  Terminate();
  lastError_.clear();

  HANDLE output = INVALID_HANDLE_VALUE;
  if (!options.stdoutPath.empty()) {
    // The child can write to this handle only if it is marked inheritable and CreateProcessW is
    // told to inherit, which happens only when output is redirected.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    output = CreateFileW(options.stdoutPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
      lastError_ = ErrorText(L"CreateFileW(stdout)");
      return false;
    }
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (output != INVALID_HANDLE_VALUE) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = output;
  }

  // CreateProcessW may write into the command line, so it gets a private copy.
  std::wstring quoted = L"\"" + options.exePath + L"\"";
  if (!options.arguments.empty()) quoted += L" " + options.arguments;
  std::vector<wchar_t> commandLine(quoted.begin(), quoted.end());
  commandLine.push_back(L'\0');
  const wchar_t* workingDir = options.workingDir.empty() ? nullptr : options.workingDir.c_str();
  const BOOL inherit = output != INVALID_HANDLE_VALUE ? TRUE : FALSE;
  const BOOL started = CreateProcessW(options.exePath.c_str(), commandLine.data(), nullptr, nullptr, inherit, 0,
                                      nullptr, workingDir, &startup, &info_);
  // Taken before CloseHandle, which could change the last error.
  if (!started) lastError_ = ErrorText(L"CreateProcessW");
  // A started child holds its own inherited copy, so this one is no longer needed.
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  if (!started) {
    info_ = PROCESS_INFORMATION{};
    return false;
  }
  // Lets the driver's first look for windows wait for the child's start-up rather than race it.
  WaitForInputIdle(info_.hProcess, 10000);
  return true;
}

bool AppProcess::Running() const {
  // A zero timeout makes the wait a poll: WAIT_TIMEOUT means the process has not ended.
  return info_.hProcess != nullptr && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

bool AppProcess::WaitForExit(int timeoutMs, DWORD* exitCode) {
  if (info_.hProcess == nullptr) return false;
  // After a timeout the handles stay open, so the caller may wait again. A timeoutMs of -1
  // converts to INFINITE.
  if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return false;
  if (exitCode != nullptr) GetExitCodeProcess(info_.hProcess, exitCode);
  return true;
}

void AppProcess::Terminate() {
  if (info_.hProcess != nullptr && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(info_.hProcess, 1);
    // TerminateProcess returns before the process is gone; this gives it up to 5 seconds to end.
    WaitForSingleObject(info_.hProcess, 5000);
  }
  CloseHandles();
}

void AppProcess::CloseHandles() {
  if (info_.hThread != nullptr) CloseHandle(info_.hThread);
  if (info_.hProcess != nullptr) CloseHandle(info_.hProcess);
  info_ = PROCESS_INFORMATION{};
}

std::string ReadWholeFile(const std::wstring& path) {
  // Sharing write access lets the file be read while a child still has it open for output.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that cannot be opened gives the same result as an empty one.
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string content;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) content.append(chunk, got);
  CloseHandle(file);
  return content;
}

}  // namespace ui_driver
