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
