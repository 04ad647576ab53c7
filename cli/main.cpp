// halvanectl: the configuration tool's operations from the command line, for one terminal or hundreds.
#include <iostream>

#include "console.h"
#include "halvanectl.h"
#include "platform/socket_layer.h"

int main(int argc, char** argv) {
  if (!net::Startup()) {
    std::cerr << "halvanectl: the sockets library could not be started\n";
    return kExitSomeFailed;
  }
  console::PrepareConsole(console::Stream::Out);
  ConsoleFacts facts;
  facts.errIsTerminal = console::IsTerminal(console::Stream::Err);
  facts.errAnsi = console::PrepareConsole(console::Stream::Err);
  std::ios::sync_with_stdio(false);
  return RunHalvanectl(console::Arguments(argc, argv), std::cout, std::cerr, facts);
}
