// The command line of halvanectl: one subcommand per dialog button, the targets, and the roll-out options.
#pragma once

#include "neighbour_pacer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cards_options.h"
#include "commission_plan.h"
#include "operation_inputs.h"
#include "operations.h"
#include "target.h"
#include "terminal_ports.h"

namespace cli {

struct CliOptions {
  Operation operation = Operation::Verify;

  std::vector<std::string> ips;  // --ip, repeatable
  std::string targetsFile;       // --targets
  std::string scanRange;         // --scan, or the range of the scan subcommand
  bool allowWideScan = false;
  std::string type = "2";  // --type: code or name

  std::size_t jobs = 64;
  bool jobsGiven = false;             // resume keeps the job's own --jobs unless one is given
  std::size_t scanJobs = 0;           // 0: as many probes as the open-file limit allows
  double probeTimeoutSeconds = 1.5;  // the bound of one scan probe
  std::int32_t arpRate = protocol::kDefaultArpRequestsPerSecond;  // address-resolution requests a second
  bool systemArp = false;  // leave every address resolution of a scan to the system
  bool json = false;
  bool progress = true;  // --no-progress turns it off even on a terminal
  std::string reportFile;
  std::string journalFile;  // --journal; empty: a name of its own, printed at the start
  std::string resumeFile;   // resume JOURNAL: the job comes from there
  bool resendInDoubt = false;  // resume: send again what the earlier run left in flight, even if unsafe to repeat
  bool listJobs = false;    // jobs: list the unfinished journals instead of running anything
  std::vector<std::string> dismissJournals;  // jobs --dismiss: take these off that list instead
  std::string reportFormat;
  std::uint16_t commandPort = protocol::kCommandPort;
  std::uint16_t messagePort = protocol::kMessagePort;

  std::size_t canary = 0;
  std::size_t haltAfter = 0;
  double waitBackSeconds = 0;
  double backDelaySeconds = 5;
  double exchangeTimeoutSeconds = 0;  // 0: DefaultExchangeTimeout, 10 s plus 32 s per MiB (resume: the job's own)

  AddressParts address;  // set-address
  InputTexts inputs;     // the file, door values or card number, as typed (commission: file is --software)

  std::optional<Plan> plan;  // commission: its --steps
  std::string networkFile;   // commission: --network
  bool waitBackGiven = false;

  std::optional<CardsOptions> cards;  // cards sync, revoke, show or forget
};

// A commission that pushes a file waits this long for its terminals unless --wait-back says otherwise.
inline constexpr double kCommissionWaitBackSeconds = 300;

struct ParsedCommandLine {
  std::optional<CliOptions> options;  // present when the run goes ahead
  int exitCode = 0;                   // otherwise: 0 after --help, 2 for a usage error
  std::string out;                    // help text
  std::string err;                    // the usage error
};

// args[0] is the program name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace cli
