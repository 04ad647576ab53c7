// One run of halvanectl from its arguments to its exit status; main() and the in-process tests call it.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "rollout.h"

namespace cli {

struct ConsoleFacts {
  bool errIsTerminal = false;  // progress is drawn on standard error only then
  bool errAnsi = false;        // and as a block of lines only when the console moves the cursor
  // Where a question before a change on many terminals is answered: asked only when this is a person at a
  // terminal (inIsTerminal); a script's run goes ahead unasked, as every other job does.
  bool inIsTerminal = false;
  std::istream* in = nullptr;
};

inline constexpr int kExitAllSucceeded = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;  // as a shell reports a program ended by Ctrl-C

// args[0] is the program name. Results go to out, errors and progress to err. Once stop (if given) is
// requested, nothing new starts; the results so far are printed and reported, and the status is 130.
int RunHalvanectl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const ConsoleFacts& console = {}, const StopRequest* stop = nullptr);

}  // namespace cli
