// Windows hooks of the halvane-sim program: Ctrl+C, Ctrl+Break and closing the console ask the simulator to stop.
#include "process_hooks.h"

#include <windows.h>

#include <atomic>

namespace sim {
namespace {

std::atomic<bool> shutdownRequested{false};
std::atomic<bool> stopped{false};

// Windows ends the process as soon as the handler returns from a close, logoff or shutdown event, so the
// handler waits (bounded) until the main thread has stopped the simulator.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  shutdownRequested.store(true);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    for (int i = 0; i < 50 && !stopped.load(); ++i) ::Sleep(100);
  }
  return TRUE;
}

}  // namespace

void InstallShutdownHandlers() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool ShutdownRequested() { return shutdownRequested.load(); }

void NoteStopped() { stopped.store(true); }

}  // namespace sim
