// Console facts on POSIX: a terminal is a tty, arguments are already UTF-8.
#include "console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli::console {

bool IsTerminal(Stream stream) {
  const int descriptor = stream == Stream::In ? STDIN_FILENO : stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
  return ::isatty(descriptor) == 1;
}

bool PrepareConsole(Stream stream) {
  const char* term = std::getenv("TERM");
  return stream != Stream::In && IsTerminal(stream) && term != nullptr && std::strcmp(term, "dumb") != 0;
}

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace cli::console
