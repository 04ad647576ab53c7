// Starting simulated terminals on one shared port pair, and running halvanectl against them.
#include "terminal_group.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace clitest {

bool TerminalGroup::Start(const std::vector<TerminalSpec>& specs) {
  // The first terminal picks free ports; the others take the same ones on their own addresses. Should one of
  // them be taken there, everything starts again on a new pair.
  for (int attempt = 0; attempt < 5; ++attempt) {
    Stop();
    bool started = true;
    for (std::size_t i = 0; i < specs.size() && started; ++i) {
      sim::TerminalOptions options;
      options.host = specs[i].host;
      options.commandPort = commandPort_;
      options.messagePort = messagePort_;
      options.commandFault = specs[i].commandFault;
      options.messageFault = specs[i].messageFault;
      options.requestIdleMs = 5000;
      auto terminal = std::make_unique<sim::SimulatedTerminal>(options);
      started = terminal->Start();
      if (started && i == 0) {
        commandPort_ = terminal->CommandPort();
        messagePort_ = terminal->MessagePort();
      }
      terminals_.push_back(std::move(terminal));
    }
    if (started) return true;
  }
  Stop();
  return false;
}

void TerminalGroup::Stop() {
  for (auto& terminal : terminals_) terminal->Stop();
  terminals_.clear();
  commandPort_ = 0;
  messagePort_ = 0;
}

std::vector<std::string> TerminalGroup::PortArgs() const {
  return {"--command-port", std::to_string(commandPort_), "--message-port", std::to_string(messagePort_)};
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
  static const unsigned stem = std::random_device{}();
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  path_ = (dir / ("halvanectl-test-" + std::to_string(stem) + "-" + std::to_string(++serial) + "-" + name)).u8string();
  std::ofstream file(std::filesystem::u8path(path_), std::ios::binary);
  file << content;
}

TempFile::~TempFile() {
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::u8path(path_), ignored);
}

std::string ReadText(const std::string& path) {
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace clitest
