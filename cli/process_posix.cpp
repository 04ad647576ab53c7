// Interruptions on POSIX: SIGINT, SIGTERM and SIGHUP (the terminal closed) are blocked in every thread and
// taken by one watcher thread with sigwait, so no exchange in flight sees an interrupted system call.
#include "process_control.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace cli::process {
namespace {

constexpr char kStopping[] =
    "\nhalvanectl: interrupted; the exchanges in flight finish, nothing new starts (Ctrl-C again: quit now)\n";

}  // namespace

void WatchInterrupts(StopRequest& stop) {
  // A reader of standard output that went away must give a failed write (exit status 1), not a kill.
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // Inherited by every thread started later: only the watcher takes these signals.
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
  std::thread([signals, &stop] {
    for (int seen = 0;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      if (++seen == 1 && !stop.Requested()) {
        stop.Request();
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kStopping, sizeof kStopping - 1);
      } else {
        ::_exit(130);  // the journal holds every finished target already
      }
    }
  }).detach();
}

void RunEnded() {}

void RaiseOpenFileLimitTo(std::size_t needed) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return;
  const rlim_t wanted = static_cast<rlim_t>(needed);
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max ? wanted : limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace cli::process
