// Fuzz target: halvanectl's command line (NUL-separated arguments after the program name), parsed as
// the program parses it, then the checks of the shared inputs that need no file and no network.
#include <string>

#include "address_range.h"
#include "cli_options.h"
#include "device_types.h"
#include "fuzz_input.h"
#include "operation_inputs.h"
#include "target_validation.h"

using cli::CliOptions;
using cli::ParseCommandLine;
using cli::ParsedCommandLine;

using protocol::ParseAddressRange;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"halvanectl"};
  if (size > 0) {
    for (std::string& arg : fuzz::SplitArguments(fuzz::AsText(data, size))) args.push_back(std::move(arg));
  }
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (!parsed.options) {
    // Refused or answered (--help, --version): an exit code and something to show.
    FUZZ_CHECK(parsed.exitCode == 0 || parsed.exitCode == 2);
    FUZZ_CHECK(!parsed.out.empty() || !parsed.err.empty());
    return 0;
  }
  const CliOptions& options = *parsed.options;
  FUZZ_CHECK(options.jobs >= 1 && options.jobs <= 1024);
  FUZZ_CHECK(options.commandPort >= 1 && options.messagePort >= 1);
  // What the run checks next, before it reaches any terminal.
  for (const std::string& ip : options.ips) CheckIpText(ip);
  DeviceTypeCodeOf(options.type);
  if (!options.scanRange.empty()) ParseAddressRange(options.scanRange, nullptr);
  // The door and card inputs are checked from the texts alone; files are left alone.
  if (options.operation == Operation::DoorSet || options.operation == Operation::AddCard ||
      options.operation == Operation::DeleteCard) {
    OperationInput input;
    std::vector<std::uint8_t> fileStorage;
    PrepareInput(options.operation, options.inputs, input, fileStorage);
  }
  return 0;
}
