// The command line of the halvane-sim program, parsed into fleet options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "simulated_fleet.h"

namespace sim {

struct ProgramOptions {
  FleetOptions fleet;         // one address (--host) is a fleet of one
  std::string logPath;        // empty or "-": standard output
  bool faultsGiven = false;   // any --fault… option
  bool help = false;
};

struct ParsedOptions {
  std::optional<ProgramOptions> options;  // nothing when the command line is invalid
  std::string error;                      // then: what is wrong, one line
};

// args without the program name.
ParsedOptions ParseProgramOptions(const std::vector<std::string>& args);
std::string UsageText();

// "command silent; message silent; command 0x10000002 bad-status:2" for the report of chosen terminals.
std::string DescribeFaults(const TerminalOptions& options);

}  // namespace sim
