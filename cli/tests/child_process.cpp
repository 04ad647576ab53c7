// The child is started through the platform's command interpreter (std::system), which both POSIX shells and
// cmd.exe under Windows or Wine provide; only the decoding of its status differs.
#include "child_process.h"

#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "terminal_group.h"

namespace clitest {
namespace {

#ifdef _WIN32
constexpr const char* kProgram = "halvanectl.exe";
int ExitStatus(int raw) { return raw; }
#else
constexpr const char* kProgram = "./halvanectl";
int ExitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }
#endif

// Arguments in double quotes; the tests' arguments hold no quotes of their own.
std::string Quoted(const std::string& arg) { return "\"" + arg + "\""; }

}  // namespace

ChildRun RunHalvanectlProgram(const std::vector<std::string>& args) {
  const TempFile out("stdout.txt", "");
  const TempFile err("stderr.txt", "");
  const TempFile journal("run.journal", "");
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::u8path(journal.Path()), ignored);  // made by the run itself
  std::string command = kProgram;
  for (const std::string& arg : WithScratchJournal(args, journal)) command += " " + Quoted(arg);
  command += " > " + Quoted(out.Path()) + " 2> " + Quoted(err.Path());
#ifdef _WIN32
  // cmd.exe strips the outermost pair of quotes from the whole line.
  command = "\"" + command + "\"";
#endif
  ChildRun run;
  run.status = ExitStatus(std::system(command.c_str()));
  run.out = ReadText(out.Path());
  run.err = ReadText(err.Path());
  return run;
}

}  // namespace clitest

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace clitest {

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& args) {
  static int serial = 0;
  const std::string stem = (std::filesystem::temp_directory_path() /
                            ("halvanectl-bg-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)))
                               .string();
  outPath_ = stem + ".out";
  errPath_ = stem + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all = {kProgram};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, kProgram, &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove(outPath_, ignored);
  std::filesystem::remove(errPath_, ignored);
}

void BackgroundProgram::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

ChildRun BackgroundProgram::Wait(int timeoutMs) {
  ChildRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int raw = 0;
  while (pid_ > 0) {
    const pid_t ended = ::waitpid(pid_, &raw, WNOHANG);
    if (ended == pid_) {
      run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1;
      pid_ = -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;  // left running: the destructor kills it
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.out = ReadText(outPath_);
  run.err = ReadText(errPath_);
  return run;
}

}  // namespace clitest
#endif
