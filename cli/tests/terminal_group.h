// Simulated terminals on several loopback addresses that share one command port and one message port, as the
// terminals of a building do, each with its own fault plan; and a run of halvanectl against them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "halvanectl.h"
#include "simulated_terminal.h"

namespace clitest {

struct TerminalSpec {
  std::string host;            // a loopback address
  sim::FaultPlan commandFault;  // for every command
  sim::FaultPlan messageFault;  // for every message
};

class TerminalGroup {
 public:
  // Starts one terminal per spec, all on the same pair of free ports. False (and nothing left running) when
  // no common pair could be bound.
  bool Start(const std::vector<TerminalSpec>& specs);
  void Stop();
  ~TerminalGroup() { Stop(); }

  std::uint16_t CommandPort() const { return commandPort_; }
  std::uint16_t MessagePort() const { return messagePort_; }
  sim::SimulatedTerminal& At(std::size_t index) { return *terminals_.at(index); }
  std::size_t Size() const { return terminals_.size(); }
  // "--command-port", "N", "--message-port", "M"
  std::vector<std::string> PortArgs() const;

 private:
  std::vector<std::unique_ptr<sim::SimulatedTerminal>> terminals_;
  std::uint16_t commandPort_ = 0;
  std::uint16_t messagePort_ = 0;
};

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
  nlohmann::json Json() const { return nlohmann::json::parse(out); }
};

// halvanectl in this process, with the given arguments (the program name is added); standard error is a
// redirected stream unless console says otherwise. Without --journal of their own, runs journal into a
// scratch file that goes with the run.
CliRun RunInProcess(std::vector<std::string> args, const ConsoleFacts& console = {},
                    const StopRequest* stop = nullptr);

// A file in the system's temporary folder, removed when the object goes.
class TempFile;
// args with "--journal FILE" added, unless they name a journal already or resume one.
std::vector<std::string> WithScratchJournal(std::vector<std::string> args, const TempFile& journal);

class TempFile {
 public:
  TempFile(const std::string& name, const std::string& content);
  ~TempFile();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
std::string ReadText(const std::string& path);

}  // namespace clitest
