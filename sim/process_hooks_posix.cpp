// POSIX hooks of the halvane-sim program: SIGINT and SIGTERM set a flag; SIGPIPE is ignored.
#include "process_hooks.h"

#include <signal.h>

#include <atomic>

namespace sim {
namespace {

std::atomic<bool> shutdownRequested{false};

extern "C" void OnShutdownSignal(int) { shutdownRequested.store(true); }

}  // namespace

void InstallShutdownHandlers() {
  struct sigaction action{};
  action.sa_handler = OnShutdownSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool ShutdownRequested() { return shutdownRequested.load(); }

void NoteStopped() {}

}  // namespace sim
