// Interruptions on Windows: a console control handler. Ctrl-C and Ctrl-Break request the stop (the second
// ends the process); a closed console, log-off or shutdown request it too and then hold the process while the
// results are written, as long as the system lets a handler wait.
#include "process_control.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace cli::process {
namespace {

StopRequest* stopRequest = nullptr;
std::atomic<int> interruptions{0};
HANDLE runEnded = nullptr;

constexpr DWORD kCloseWaitMs = 4500;  // the system ends the process 5 s after a console close

void SayStopping() {
  static const char kStopping[] =
      "\r\nhalvanectl: interrupted; the exchanges in flight finish, nothing new starts (Ctrl-C again: quit now)\r\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), kStopping, sizeof kStopping - 1, &written, nullptr);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (++interruptions > 1) std::_Exit(130);  // the journal holds every finished target already
      stopRequest->Request();
      SayStopping();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stopRequest->Request();
      if (runEnded != nullptr) ::WaitForSingleObject(runEnded, kCloseWaitMs);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void WatchInterrupts(StopRequest& stop) {
  stopRequest = &stop;
  runEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

void RunEnded() {
  if (runEnded != nullptr) ::SetEvent(runEnded);
}

// Sockets are no C run-time files on Windows: no limit to raise.
void RaiseOpenFileLimitTo(std::size_t) {}

}  // namespace cli::process
