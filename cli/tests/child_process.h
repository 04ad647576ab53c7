// Runs the real halvanectl program in a child process, as an installer's script would.
#pragma once

#include <string>
#include <vector>

namespace clitest {

struct ChildRun {
  int status = -1;  // the program's exit status
  std::string out;
  std::string err;
};

// The program in the test's working directory; standard output and error are captured through files.
ChildRun RunHalvanectlProgram(const std::vector<std::string>& args);

}  // namespace clitest

#ifndef _WIN32
namespace clitest {

// The real program running on in the background (POSIX), to be signalled while it works.
class BackgroundProgram {
 public:
  explicit BackgroundProgram(const std::vector<std::string>& args);
  ~BackgroundProgram();  // a program still running is killed
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  void Signal(int signal);
  // Waits at most timeoutMs for the end. status: the exit status, or -signal when a signal ended it.
  ChildRun Wait(int timeoutMs);

 private:
  int pid_ = -1;
  std::string outPath_;
  std::string errPath_;
};

}  // namespace clitest
#endif
