// Reaching the runner's pseudo-terminal pairs from inside Wine: the writer end and the line settings.
#include "test_ports.h"

#include <cstdlib>

namespace {

// Wine's drive Z: is the Linux root, so a Linux path becomes "Z:" plus the path with backslashes.
std::wstring WineDrivePath(const std::string& linuxPath) {
  std::wstring path = L"Z:";
  for (char c : linuxPath) path.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return path;
}

std::string EnvironmentText(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : "";
}

constexpr DWORD kProbeWaitMs = 5000;

}  // namespace

std::string PortPtyPath(int portNumber) {
  return EnvironmentText("HALVANE_COM" + std::to_string(portNumber) + "_PTY");
}

PortFeed::PortFeed(int portNumber) {
  const std::string feedPath = EnvironmentText("HALVANE_COM" + std::to_string(portNumber) + "_FEED");
  if (feedPath.empty()) return;
  handle_ = CreateFileW(WineDrivePath(feedPath).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

PortFeed::~PortFeed() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool PortFeed::Write(const unsigned char* bytes, std::size_t count) {
  DWORD written = 0;
  return WriteFile(handle_, bytes, static_cast<DWORD>(count), &written, nullptr) && written == count;
}

namespace {

// Runs the probe and waits for its answer file. Wine starts a Linux program named by its Linux path
// as a native process, but gives no handle to wait on and no pipe for its output, hence the file.
std::string AskPtyProbe(const std::string& question, int portNumber) {
  const std::string probe = EnvironmentText("HALVANE_PTY_PROBE");
  const std::string ptyPath = PortPtyPath(portNumber);
  if (probe.empty() || ptyPath.empty()) return "";
  const std::string answerPath = ptyPath + "." + question;
  const std::wstring answerFile = WineDrivePath(answerPath);
  DeleteFileW(answerFile.c_str());

  const std::string commandText = "/bin/sh " + probe + " " + question + " " + ptyPath + " " + answerPath;
  std::wstring command(commandText.begin(), commandText.end());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return "";
  }
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);

  std::string answer;
  const ULONGLONG deadline = GetTickCount64() + kProbeWaitMs;
  HANDLE file = INVALID_HANDLE_VALUE;
  while (file == INVALID_HANDLE_VALUE && GetTickCount64() < deadline) {
    file = CreateFileW(answerFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) Sleep(20);
  }
  if (file == INVALID_HANDLE_VALUE) return "";
  char chunk[512];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) answer.append(chunk, got);
  CloseHandle(file);
  DeleteFileW(answerFile.c_str());
  return answer;
}

}  // namespace

std::string PtyLineSettings(int portNumber) { return AskPtyProbe("settings", portNumber); }

int PtyOpenerCount(int portNumber) {
  const std::string answer = AskPtyProbe("openers", portNumber);
  if (answer.empty() || answer[0] < '0' || answer[0] > '9') return -1;
  return std::atoi(answer.c_str());
}
