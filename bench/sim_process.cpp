// Starting, reading the ready line of, and stopping the simulated terminal program.
#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "peak_memory.h"

// Runs a program as a child that picks its own ports, and learns them from the line it prints on
// standard output, read through a pipe. Both constructors build an argument list and hand it to
// Launch, which stores the two ports or leaves an error text. Stop ends and reaps the child,
// closes the pipe and resets both members, so the destructor may call it again after an explicit
// call.
extern char** environ;

namespace {

constexpr int kReadyWaitMs = 10000;
constexpr int kStopWaitMs = 5000;

}  // namespace

SimProcess::SimProcess(const std::string& program, const std::string& logPath, bool discardUploads) {
  std::vector<std::string> args = {program, "--host", "127.0.0.1", "--command-port", "0", "--message-port", "0",
                                   "--log", logPath};
  if (discardUploads) args.push_back("--discard-uploads");
  Launch(program, std::move(args));
}

SimProcess::SimProcess(const std::string& program, const std::string& logPath, const std::vector<std::string>& options) {
  std::vector<std::string> args = {program, "--command-port", "0", "--message-port", "0", "--log", logPath};
  args.insert(args.end(), options.begin(), options.end());
  Launch(program, std::move(args));
}

void SimProcess::Launch(const std::string& program, std::vector<std::string> args) {
  int pipeEnds[2];
  // O_CLOEXEC keeps the pipe's own descriptors out of the child's program; the copy made onto its
  // standard output does not carry the flag and stays open.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so args must not change before posix_spawn
  // returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  // Its closing line on standard error would land in the middle of the report.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  // With the write end closed here, the pipe ends when the child exits, and the wait below stops
  // then instead of at the deadline.
  output_ = pipeEnds[0];
  if (spawned != 0) {
    pid_ = -1;
    error_ = "cannot start " + program;
    return;
  }

  // "halvane-sim: listening on 127.0.0.1 command N message M" (after a faults line, when faults are given)
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyWaitMs);
  // The line may arrive in pieces. Waiting for its newline keeps a port such as 54321 from being
  // read as 543.
  while (text.find("listening on") == std::string::npos || text.find('\n', text.find("listening on")) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{output_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  unsigned command = 0, message = 0;
  const std::size_t listening = text.find("listening on");
  const std::size_t at = listening == std::string::npos ? std::string::npos : text.find(" command ", listening);
  if (at == std::string::npos || std::sscanf(text.c_str() + at, " command %u message %u", &command, &message) != 2) {
    error_ = "no ready line from " + program + ": " + text;
    Stop();
    return;
  }
  commandPort_ = static_cast<std::uint16_t>(command);
  messagePort_ = static_cast<std::uint16_t>(message);
}

SimProcess::~SimProcess() { Stop(); }

long long SimProcess::PeakResidentBytes() const { return pid_ > 0 ? ReadPeakResidentBytes(pid_) : 0; }

void SimProcess::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    int status = 0;
    // waitpid gives 0 while the child still runs. A child that outlasts kStopWaitMs is killed and
    // then waited for without a limit, so no zombie stays.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Once the child is reaped, the system may give its number to another process, so it must not
    // be signalled again.
    pid_ = -1;
  }
  if (output_ >= 0) {
    ::close(output_);
    output_ = -1;
  }
}
