// Fuzz target: halvane-sim's command line (NUL-separated arguments), parsed as the program parses it.
#include <string>

#include "fuzz_input.h"
#include "program_options.h"

using protocol::Expected;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  if (size > 0) args = fuzz::SplitArguments(fuzz::AsText(data, size));
  const Expected<sim::ProgramOptions> parsed = sim::ParseProgramOptions(args);
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().empty());
    return 0;
  }
  // Chosen faults are described for the report; that too must hold for whatever was accepted.
  const std::string faults = sim::DescribeFaults(parsed->fleet.terminal);
  (void)faults;
  return 0;
}
