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

void RaiseOpenFileLimit(std::size_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted ? static_cast<rlim_t>(wanted)
                                                                               : limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace sim
