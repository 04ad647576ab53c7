// POSIX hooks of the halvane-sim program: SIGINT and SIGTERM set a flag; RLIMIT_NOFILE is raised for fleets.
#include "process_hooks.h"

#include <signal.h>
#include <sys/resource.h>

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

std::size_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur == RLIM_INFINITY ? 0 : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace sim
