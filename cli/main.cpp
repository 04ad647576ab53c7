// halvanectl: the configuration tool's operations from the command line, for one terminal or hundreds.
#include <iostream>

#include "console.h"
#include "halvanectl.h"
#include "platform/socket_layer.h"
#include "platform/standard_streams.h"
#include "process_control.h"

namespace console = cli::console;
namespace process = cli::process;

namespace {

// Every exchange in flight holds one socket: --jobs and --scan-jobs at their largest, and some to spare.
constexpr std::size_t kOpenFilesNeeded = 1024 + 1024 + 64;

}  // namespace

int main(int argc, char** argv) {
  platform::OpenClosedStandardStreams();  // before anything opens a file or socket
  static StopRequest stop;
  process::WatchInterrupts(stop);
  process::RaiseOpenFileLimitTo(kOpenFilesNeeded);
  if (!net::Startup()) {
    std::cerr << "halvanectl: the sockets library could not be started\n";
    return cli::kExitSomeFailed;
  }
  console::PrepareConsole(console::Stream::Out);
  cli::ConsoleFacts facts;
  facts.errIsTerminal = console::IsTerminal(console::Stream::Err);
  facts.errAnsi = console::PrepareConsole(console::Stream::Err);
  facts.inIsTerminal = console::IsTerminal(console::Stream::In);
  facts.in = &std::cin;
  std::ios::sync_with_stdio(false);
  const int status = cli::RunHalvanectl(console::Arguments(argc, argv), std::cout, std::cerr, facts, &stop);
  process::RunEnded();
  return status;
}
