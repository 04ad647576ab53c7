// Starting simulated terminals on one shared port pair, and running halvanectl against them.
#include "terminal_group.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using cli::ConsoleFacts;
using cli::RunHalvanectl;

namespace clitest {

bool TerminalGroup::Start(const std::vector<TerminalSetup>& setups) {
  // A second Start replaces the earlier group, and a false return leaves nothing running.
  Stop();
  if (setups.empty()) return false;
  sim::FleetOptions options;
  options.hosts = setups.front().host + "-" + setups.back().host;
  options.commandPort = 0;
  options.messagePort = 0;
  options.terminal.requestIdleMs = 5000;
  for (const TerminalSetup& setup : setups) {
    sim::TerminalFaults& faults = options.faultsByHost[setup.host];
    faults.commandFault = setup.commandFault;
    faults.messageFault = setup.messageFault;
  }
  fleet_ = std::make_unique<sim::SimulatedFleet>(options);
  hosts_ = fleet_->Hosts();
  // The fleet's own list must equal the setups one for one, because At(i) looks up hosts_[i] as
  // the terminal of setup i. Setups .10 and .12 fail here if the range fills in .11: three hosts
  // against two setups.
  bool consecutive = hosts_.size() == setups.size();
  for (std::size_t i = 0; consecutive && i < setups.size(); ++i) consecutive = hosts_[i] == setups[i].host;
  if (!consecutive || !fleet_->Start()) {
    Stop();
    return false;
  }
  return true;
}

// A GroupTerminal from At keeps a plain pointer to the fleet, so none may be used after this.
void TerminalGroup::Stop() {
  fleet_.reset();  // stops every terminal
  hosts_.clear();
}

// Both ports read 0 until Start has made a fleet, so call this after it succeeds.
std::vector<std::string> TerminalGroup::PortArgs() const {
  return {"--command-port", std::to_string(CommandPort()), "--message-port", std::to_string(MessagePort())};
}

std::vector<std::string> WithScratchJournal(std::vector<std::string> args, const TempFile& journal) {
  for (const std::string& arg : args) {
    if (arg == "--journal" || arg == "resume") return args;
  }
  args.insert(args.end(), {"--journal", journal.Path()});
  return args;
}

CliRun RunInProcess(std::vector<std::string> args, const ConsoleFacts& console, const StopRequest* stop) {
  const TempFile journal("run.journal", "");
  // TempFile has already created the file empty. Its destructor still removes the journal that the
  // run writes at this path.
  std::filesystem::remove(std::filesystem::u8path(journal.Path()));  // made by the run itself
  args = WithScratchJournal(std::move(args), journal);
  args.insert(args.begin(), "halvanectl");
  std::ostringstream out;
  std::ostringstream err;
  CliRun run;
  run.status = RunHalvanectl(args, out, err, console, stop);
  run.out = out.str();
  run.err = err.str();
  return run;
}

TempFile::TempFile(const std::string& name, const std::string& content) {
  // Test programs run side by side: a random stem keeps their files apart.
  static std::atomic<int> serial{0};
  // Drawn once per process; serial then tells the files of one process apart, as in stem 123
  // giving "halvanectl-test-123-1-run.journal".
  static const unsigned stem = std::random_device{}();
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  path_ = (dir / ("halvanectl-test-" + std::to_string(stem) + "-" + std::to_string(++serial) + "-" + name)).u8string();
  std::ofstream file(std::filesystem::u8path(path_), std::ios::binary);
  file << content;
}

TempFile::~TempFile() {
  // With an error code remove does not throw from the destructor, and a file already gone is no
  // error.
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::u8path(path_), ignored);
}

// A file that cannot be opened reads as empty text, just like an empty one.
std::string ReadText(const std::string& path) {
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace clitest
