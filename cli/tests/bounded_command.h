// A program run to its end or to a time bound, its output captured (POSIX): the commands tests run inside the
// network namespaces they make.
#pragma once

#include <string>
#include <vector>

namespace clitest {

struct BoundedRun {
  int status = -1;        // the exit status, -signal when a signal ended it, -1 when it could not start
  bool timedOut = false;  // the bound was reached and the program killed
  std::string out;
  std::string err;
};

// Runs argv[0] (searched on PATH when it holds no '/') with argv, standard input /dev/null. At timeoutMs the
// program gets SIGKILL; it also gets SIGKILL should the calling thread end first, so a killed test leaves none
// behind. Returns once it has ended and been reaped.
BoundedRun RunBounded(const std::vector<std::string>& argv, int timeoutMs);

}  // namespace clitest
