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
