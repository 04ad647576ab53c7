// halvane-sim: a simulated terminal, or a fleet of them, on loopback (or this namespace's interfaces) until
// Ctrl+C or SIGTERM.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket_layer.h"
#include "platform/standard_streams.h"
#include "process_hooks.h"
#include "program_options.h"
#include "simulated_fleet.h"

using protocol::Expected;

namespace {

constexpr int kExitBadOptions = 2;
constexpr int kExitCannotListen = 1;
constexpr std::size_t kSpareFileHandles = 64;  // the log file, standard streams, the loop's own wait

std::string JoinHosts(const std::vector<std::string>& hosts) {
  std::string text;
  for (const std::string& host : hosts) text += (text.empty() ? "" : " ") + host;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  platform::OpenClosedStandardStreams();  // before the log file and the listeners are opened
  const Expected<sim::ProgramOptions> parsed =
      sim::ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) {
    std::cerr << "halvane-sim: " << parsed.error() << "\n(halvane-sim --help lists the options)\n";
    return kExitBadOptions;
  }
  sim::ProgramOptions options = *parsed;
  if (options.help) {
    std::cout << sim::UsageText();
    return 0;
  }
  if (options.version) {
    std::cout << sim::VersionText();
    return 0;
  }
  std::ofstream logFile;
  if (!options.logPath.empty() && options.logPath != "-") {
    logFile.open(options.logPath, std::ios::out | std::ios::app);
    if (!logFile) {
      std::cerr << "halvane-sim: cannot open the log file '" << options.logPath << "'\n";
      return kExitBadOptions;
    }
    options.fleet.terminal.log = &logFile;
  } else {
    options.fleet.terminal.log = &std::cout;
  }

  // Two listeners per terminal and one handle per open connection; the cap keeps within what the limit allows.
  const std::size_t terminals = options.terminals;
  const std::size_t fileLimit = net::RaiseOpenFileLimit();
  const std::size_t reserved = (options.fleet.messagePortOpen ? 2 : 1) * terminals + kSpareFileHandles;
  if (fileLimit > 0) {
    options.fleet.maxConnections =
        std::min(options.fleet.maxConnections, fileLimit > reserved + 1 ? fileLimit - reserved : std::size_t{1});
  }
  sim::SimulatedFleet fleet(options.fleet);
  sim::InstallShutdownHandlers();
  if (const Expected<void> started = fleet.Start(); !started) {
    std::cerr << "halvane-sim: " << started.error() << '\n';
    return kExitCannotListen;
  }
  const std::vector<std::string> hosts = fleet.Hosts();
  if (options.faultsGiven) {
    const std::vector<std::string> faulty = fleet.FaultyHosts();
    std::cout << "halvane-sim: faults (" << sim::DescribeFaults(options.fleet.terminal) << ") on " << faulty.size()
              << " of " << hosts.size() << " terminals: " << JoinHosts(faulty) << '\n';
  }
  // A hosts file may name thousands of addresses: the ready line names the file instead.
  const std::string where = options.hostsFile.empty()
                                ? options.fleet.hosts
                                : std::to_string(terminals) + " addresses of " + options.hostsFile;
  std::cout << "halvane-sim: listening on " << where << " command " << fleet.CommandPort()
            << " message " << fleet.MessagePort() << std::endl;

  while (!sim::ShutdownRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  fleet.Stop();
  std::cout.flush();
  if (fleet.DroppedLogLines() > 0) {
    std::cerr << "halvane-sim: " << fleet.DroppedLogLines() << " log lines dropped: the log could not keep up\n";
  }
  std::cerr << "halvane-sim: stopped\n";
  sim::NoteStopped();
  return 0;
}
