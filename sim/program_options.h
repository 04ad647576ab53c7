// The command line of the halvane-sim program, parsed into fleet options.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "expected.h"
#include "simulated_fleet.h"

namespace sim {

struct ProgramOptions {
  FleetOptions fleet;         // one address (--host) is a fleet of one
  std::string hostsFile;      // --hosts-file as given; the addresses it names are in fleet.hosts
  std::size_t terminals = 0;  // how many addresses fleet.hosts names
  std::string logPath;        // empty or "-": standard output
  bool faultsGiven = false;   // any --fault… option
  bool help = false;
  bool version = false;       // --version: print the version and exit
};

// args without the program name; when the command line is invalid, what is wrong in one line.
protocol::Expected<ProgramOptions> ParseProgramOptions(const std::vector<std::string>& args);
std::string UsageText();
// "halvane-sim 2.3.0" and a newline: the project version.
std::string VersionText();

// "command silent; message silent; command 0x10000002 bad-status:2" for the report of chosen terminals.
std::string DescribeFaults(const TerminalOptions& options);

}  // namespace sim
