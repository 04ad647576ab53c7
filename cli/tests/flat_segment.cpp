// FlatSegment: bench/flat_segment.sh runs as the segment's keeper ("hold"), a child of the test, and answers
// one request per line over a socket on its standard input and output. When the socket closes (Down, or the
// test process ended in any way) it removes the segment; should the keeper itself be killed, the namespaces'
// holders and the simulator die with it (their parent-death signal).
#include "flat_segment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

#include "terminal_group.h"

namespace clitest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAnswerTimeoutMs = 15000;  // one request: an nft or dmesg call in the keeper

std::string Script() { return HALVANE_FLAT_SEGMENT_SCRIPT; }

int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

std::optional<std::uint64_t> Number(const std::optional<std::string>& answer) {
  if (!answer || answer->empty() || answer->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(*answer);
}

// Waits at most timeoutMs for pid to end and reaps it; true when it ended.
bool Reap(pid_t pid, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const pid_t ended = ::waitpid(pid, nullptr, WNOHANG);
    if (ended == pid || ended < 0) return true;
    if (Remaining(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

std::string FlatSegment::Unavailable() {
  const BoundedRun check = RunBounded({"bash", Script(), "check"}, 10000);
  if (check.status == 0) return {};
  std::string why = check.out + check.err;
  while (!why.empty() && why.back() == '\n') why.pop_back();
  return why.empty() ? "bench/flat_segment.sh check failed" : why;
}

FlatSegment::FlatSegment(const SegmentSetup& setup) {
  std::string list;
  for (const std::string& terminal : setup.terminals) list += terminal + "\n";
  const TempFile terminals("segment-terminals.txt", list);
  // The keeper's standard error: the reason when the build fails.
  const TempFile errors("segment-keeper.err", "");

  std::vector<std::string> args = {"/bin/bash", Script(), "hold", "--terminals-file", terminals.Path(), "--subnet",
                                   setup.subnet, "--sim",
                                   setup.simProgram.empty() ? HALVANE_SIM_PROGRAM : setup.simProgram,
                                   "--command-port", std::to_string(setup.commandPort), "--message-port",
                                   std::to_string(setup.messagePort)};
  if (!setup.scanner.empty()) args.insert(args.end(), {"--scanner", setup.scanner});
  args.push_back("--");
  args.insert(args.end(), setup.simOptions.begin(), setup.simOptions.end());
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  // A socket rather than a pipe: writing to a keeper that is gone must fail, not raise SIGPIPE in the test.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error_ = "no socket pair for the segment's keeper";
    return;
  }
  const int errFile = ::open(errors.Path().c_str(), O_WRONLY | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(ends[1], STDIN_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    if (errFile >= 0) ::dup2(errFile, STDERR_FILENO);
    // Nothing of the test lives on in the keeper and the namespaces' holders: a listener inherited there would
    // keep its port after the test closed it.
    ::close_range(3, ~0U, 0);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  if (errFile >= 0) ::close(errFile);
  channel_ = ends[0];
  if (pid < 0) {
    error_ = "the segment's keeper could not be started";
    return;
  }
  keeper_ = pid;

  const std::optional<std::string> ready = ReadLine(setup.readyTimeoutMs);
  std::istringstream words(ready.value_or(""));
  std::string word[5];
  words >> word[0] >> word[1] >> scannerPid_ >> word[2] >> terminalsPid_ >> word[3] >> simPid_ >> word[4] >> folder_;
  if (!ready || word[0] != "ready" || !words) {
    Down();
    error_ = ReadText(errors.Path());
    while (!error_.empty() && error_.back() == '\n') error_.pop_back();
    if (error_.empty()) error_ = ready ? "the segment's keeper said: " + *ready : "the segment was not ready in time";
  }
}

FlatSegment::~FlatSegment() { Down(); }

std::optional<std::string> FlatSegment::ReadLine(int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t end = received_.find('\n');
    if (end != std::string::npos) {
      std::string line = received_.substr(0, end);
      received_.erase(0, end + 1);
      return line;
    }
    pollfd entry{channel_, POLLIN, 0};
    const int left = Remaining(deadline);
    if (channel_ < 0 || left == 0) return std::nullopt;
    const int ready = ::poll(&entry, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t got = ::recv(channel_, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    received_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<std::string> FlatSegment::Ask(const std::string& request) {
  if (!Ready()) return std::nullopt;
  const std::string line = request + "\n";
  if (::send(channel_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    return std::nullopt;
  }
  std::optional<std::string> answer = ReadLine(kAnswerTimeoutMs);
  if (answer == "error") return std::nullopt;
  return answer;
}

BoundedRun FlatSegment::RunInScanner(const std::vector<std::string>& argv, int timeoutMs) const {
  std::vector<std::string> command = {"nsenter", "-t", std::to_string(scannerPid_), "-n", "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  return RunBounded(command, timeoutMs);
}

BoundedRun FlatSegment::RunInTerminals(const std::vector<std::string>& argv, int timeoutMs) const {
  std::vector<std::string> command = {"nsenter", "-t", std::to_string(terminalsPid_), "-n", "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  return RunBounded(command, timeoutMs);
}

std::optional<std::uint64_t> FlatSegment::ArpRequests() { return Number(Ask("arp-requests")); }

bool FlatSegment::DropArp(const std::string& address) { return Ask("drop-arp " + address) == "ok"; }

std::optional<std::vector<std::string>> FlatSegment::NeighbourOverflows() {
  const std::optional<std::uint64_t> count = Number(Ask("overflows"));
  if (!count) return std::nullopt;
  std::vector<std::string> lines;
  for (std::uint64_t i = 0; i < *count; ++i) {
    std::optional<std::string> line = ReadLine(kAnswerTimeoutMs);
    if (!line) return std::nullopt;
    lines.push_back(std::move(*line));
  }
  return lines;
}

std::optional<std::uint64_t> FlatSegment::ArpTableEntries() { return Number(Ask("arp-table-entries")); }

bool FlatSegment::Down(int timeoutMs) {
  if (channel_ >= 0) {
    ::close(channel_);  // the keeper's end of input: it removes the segment and ends
    channel_ = -1;
  }
  bool inTime = true;
  if (keeper_ > 0) {
    inTime = Reap(keeper_, timeoutMs);
    if (!inTime) {
      ::kill(keeper_, SIGKILL);
      Reap(keeper_, timeoutMs);
    }
    keeper_ = -1;
  }
  return inTime;
}

}  // namespace clitest
