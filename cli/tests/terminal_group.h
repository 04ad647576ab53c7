// Simulated terminals on several loopback addresses that share one command port and one message port, as the
// terminals of a building do, each with its own fault plans; and a run of halvanectl against them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "halvanectl.h"
#include "simulated_fleet.h"

namespace clitest {

// How one terminal of a group is set up: its address and its fault plans for every command and message.
struct TerminalSetup {
  std::string host;             // a loopback address
  sim::FaultPlan commandFault;  // for every command
  sim::FaultPlan messageFault;  // for every message
};

// One terminal of a group, reached by its address in the group's fleet.
class GroupTerminal {
 public:
  GroupTerminal(sim::SimulatedFleet& fleet, std::string host) : fleet_(&fleet), host_(std::move(host)) {}
  sim::TerminalState State() const { return fleet_->State(host_).value_or(sim::TerminalState{}); }
  std::vector<sim::Exchange> Exchanges() const { return fleet_->Exchanges(host_); }
  bool WaitForExchanges(std::size_t count, int timeoutMs) const {
    return fleet_->WaitForExchanges(host_, count, timeoutMs);
  }
  void ClearExchanges() { fleet_->ClearExchanges(host_); }
  protocol::Expected<void> SetCommandFault(const sim::FaultPlan& plan) { return fleet_->SetCommandFault(host_, plan); }
  protocol::Expected<void> SetCommandFault(std::uint32_t command, const sim::FaultPlan& plan) {
    return fleet_->SetCommandFault(host_, command, plan);
  }

 private:
  sim::SimulatedFleet* fleet_;
  std::string host_;
};

// The terminals of a building: a simulated fleet on consecutive loopback addresses, one command port and
// one message port on all of them, each terminal with the fault plans of its setup.
class TerminalGroup {
 public:
  // Starts one terminal per setup, on free ports. The setups name consecutive addresses, in order. False
  // (and nothing left running) when they do not or the ports could not be bound.
  bool Start(const std::vector<TerminalSetup>& setups);
  void Stop();

  std::uint16_t CommandPort() const { return fleet_ ? fleet_->CommandPort() : 0; }
  std::uint16_t MessagePort() const { return fleet_ ? fleet_->MessagePort() : 0; }
  GroupTerminal At(std::size_t index) { return GroupTerminal(*fleet_, hosts_.at(index)); }
  std::size_t Size() const { return hosts_.size(); }
  // "--command-port", "N", "--message-port", "M"
  std::vector<std::string> PortArgs() const;

 private:
  std::unique_ptr<sim::SimulatedFleet> fleet_;
  std::vector<std::string> hosts_;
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
CliRun RunInProcess(std::vector<std::string> args, const cli::ConsoleFacts& console = {},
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
