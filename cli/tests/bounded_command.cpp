// RunBounded: fork and exec with both output pipes read while the program runs (a full pipe would stall it),
// and a deadline over the reading and the reaping together.
#include "bounded_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace clitest {
namespace {

using Clock = std::chrono::steady_clock;

// The file argv0 names: itself when it holds a '/', else the first executable of that name on PATH. Looked up
// before the fork, as only async-signal-safe calls may follow it in a process with threads.
std::string ProgramPath(const std::string& argv0) {
  if (argv0.find('/') != std::string::npos) return argv0;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + argv0;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return argv0;
}

int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

BoundedRun RunBounded(const std::vector<std::string>& argv, int timeoutMs) {
  BoundedRun run;
  if (argv.empty()) return run;
  const std::string program = ProgramPath(argv[0]);
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return run;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return run;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent ended before the signal was armed
    const int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::close_range(3, ~0U, 0);  // no descriptor of the test (a listener, another child's pipe) lives on in it
    ::execv(program.c_str(), pointers.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (pid < 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return run;
  }

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd streams[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* texts[2] = {&run.out, &run.err};
  int openStreams = 2;
  while (openStreams > 0) {
    const int left = Remaining(deadline);
    if (left == 0) break;
    if (::poll(streams, 2, left) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(streams[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        streams[i].fd = -1;  // end of output (or an error): poll skips negative descriptors
        --openStreams;
      }
    }
  }
  ::close(outPipe[0]);
  ::close(errPipe[0]);

  int raw = 0;
  pid_t ended = ::waitpid(pid, &raw, WNOHANG);
  while (ended == 0 && Remaining(deadline) > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ended = ::waitpid(pid, &raw, WNOHANG);
  }
  if (ended == 0) {
    run.timedOut = true;
    ::kill(pid, SIGKILL);
    ended = ::waitpid(pid, &raw, 0);
  }
  if (ended == pid) run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1;
  return run;
}

}  // namespace clitest
