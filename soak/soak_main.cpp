// The soak: rounds of every operation through the fleet engine against simulated terminals that draw a fault
// per exchange; each result checked against the fault the simulator logged, and at the end the process's
// handles, threads and memory checked against their level after the first round.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "exchange_lines.h"
#include "expected_results.h"
#include "platform/socket_layer.h"
#include "process_figures.h"
#include "rollout.h"
#include "simulated_fleet.h"
#include "terminal_ports.h"

using protocol::DoorParams;
using protocol::Expected;
using protocol::SetTerminalPorts;
using protocol::TerminalPorts;

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
  std::size_t operations = 10000;
  std::size_t perOperation = 20;  // terminals each operation runs on in a round
  std::uint64_t seed = 0;
  double maxGrowthMiB = 8;  // resident memory, end against after the first round
  // The client gives up on an exchange at this deadline (and closes its connection).
  std::chrono::milliseconds exchangeTimeout{2500};
  // A terminal drops a request not whole this long after the accept. Well past the client's deadline, so it
  // never cuts an exchange the client still waits on; it is what ends a read-nothing hold under Windows,
  // whose sockets cannot see the client's close behind request bytes left unread. Well inside the wait below.
  int requestDeadlineMs = 5000;
  int logWaitMs = 10000;  // for each terminal's exchange to end and its line to be written
  std::uint32_t firstAddress = (127u << 24) | (77u << 16) | 1u;  // 127.77.0.1
};

std::string DottedQuad(std::uint32_t address) {
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 255, (address >> 8) & 255, address & 255);
}

double MiB(std::int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The simulator's name of a command code or message type, as its log line carries it.
std::string LoggedName(Operation operation) {
  switch (operation) {
    case Operation::Verify: return "CMD_VERIFY";
    case Operation::SetAddress: return "CMD_SET_ADDRESS";
    case Operation::SyncTime: return "CMD_SYNC_TIME";
    case Operation::EnableFtp: return "CMD_ENABLE_FTP";
    case Operation::Reset: return "CMD_RESET";
    case Operation::Reboot: return "CMD_REBOOT";
    case Operation::UpgradeSoftware: return "CMD_UPGRADE_SOFTWARE";
    case Operation::UpgradeNetwork: return "CMD_UPGRADE_NETCFG";
    case Operation::DoorGet: return "CMD_GET_DOOR_PARAMS";
    case Operation::DoorSet: return "CMD_SET_DOOR_PARAMS";
    case Operation::Unlock: return "1101";
    case Operation::AddCard: return "1201";
    case Operation::DeleteCard: return "1203";
    default: return "";
  }
}

class Soak {
 public:
  explicit Soak(const Settings& settings) : settings_(settings), logStream_(&catcher_) {}

  int Run() {
    const std::vector<Operation>& operations = soak::SoakOperations();
    const std::size_t hostCount = operations.size() * settings_.perOperation;
    const std::size_t rounds = std::max<std::size_t>(2, (settings_.operations + hostCount - 1) / hostCount);
    std::cout << fmt::format("soak: seed {} ({} operations in {} rounds on {} terminals)\n", settings_.seed,
                             rounds * hostCount, rounds, hostCount)
              << std::flush;

    sim::FleetOptions options;
    options.hosts = DottedQuad(settings_.firstAddress) + "-" + DottedQuad(settings_.firstAddress + hostCount - 1);
    options.commandPort = 0;
    options.messagePort = 0;
    options.keepExchanges = false;  // the log is the record: a soak must not grow by what it keeps
    options.terminal.discardUploads = true;
    options.terminal.log = &logStream_;
    options.terminal.faultDraw.plans = soak::SoakFaultPlans();
    options.terminal.faultDraw.seed = settings_.seed;
    options.terminal.requestDeadlineMs = settings_.requestDeadlineMs;
    sim::SimulatedFleet fleet(options);
    if (const Expected<void> started = fleet.Start(); !started) {
      std::cerr << "soak: the simulated terminals did not start: " << started.error() << "\n";
      return 2;
    }
    SetTerminalPorts({fleet.CommandPort(), fleet.MessagePort()});
    hosts_ = fleet.Hosts();
    MakeInputs();

    const Clock::time_point begun = Clock::now();
    soak::ProcessFigures baseline;
    for (std::size_t round = 0; round < rounds; ++round) {
      RunRound(fleet, round);
      if (round == 0) {
        Drain(fleet);
        baseline = soak::ReadProcessFigures();
      }
    }
    Drain(fleet);
    const soak::ProcessFigures end = soak::ReadProcessFigures();
    const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    fleet.Stop();
    SetTerminalPorts(TerminalPorts{});
    return Report(rounds * hostCount, seconds, baseline, end, fleet.DroppedLogLines());
  }

 private:
  void MakeInputs() {
    std::mt19937_64 bytes(settings_.seed);
    file_.resize(4096);
    for (auto& byte : file_) byte = static_cast<std::uint8_t>(bytes());
    for (std::size_t i = 0; i < hosts_.size(); ++i) {
      Target target;
      target.source = "soak";
      target.ip = hosts_[i];
      target.typeCode = "2";
      targets_.push_back(target);
    }
  }

  OperationInput InputFor(Operation operation, std::size_t round) const {
    OperationInput input;
    if (SendsFile(operation)) {
      input.file = file_.data();
      input.fileSize = static_cast<std::int32_t>(file_.size());
    }
    input.door = DoorParams{10 + static_cast<std::int32_t>(round % 50), 1, 5, 0};
    const std::string card = std::to_string(100000 + round);
    input.cardNumber.assign(card.begin(), card.end());
    return input;
  }

  // Every operation at once, each on its own group of terminals; the groups move on by one each round, so
  // every terminal sees every operation.
  void RunRound(sim::SimulatedFleet& fleet, std::size_t round) {
    const std::vector<Operation>& operations = soak::SoakOperations();
    const std::size_t per = settings_.perOperation;
    std::vector<std::vector<TargetResult>> results(operations.size());
    std::vector<std::thread> runs;
    for (std::size_t g = 0; g < operations.size(); ++g) {
      runs.emplace_back([&, g] {
        const Operation operation = operations[(g + round) % operations.size()];
        const std::vector<Target> group(targets_.begin() + static_cast<std::ptrdiff_t>(g * per),
                                        targets_.begin() + static_cast<std::ptrdiff_t>((g + 1) * per));
        RolloutPolicy policy;
        policy.jobs = per;
        policy.exchangeTimeout = settings_.exchangeTimeout;
        results[g] = RunRollout(operation, group, InputFor(operation, round), policy);
      });
    }
    for (auto& run : runs) run.join();

    // One exchange per terminal: wait for each one's log line, then read them all. A terminal whose wait ran
    // out is reported once, by Check.
    std::set<std::string> late;
    for (const std::string& host : hosts_) {
      if (!fleet.WaitForExchanges(host, 1, settings_.logWaitMs)) late.insert(host);
      fleet.ClearExchanges(host);
    }
    std::map<std::string, std::vector<nlohmann::json>> logged;
    for (const std::string& line : catcher_.TakeLines()) {
      nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
      if (entry.is_discarded() || !entry.contains("host")) {
        Mismatch(round, "?", "unreadable log line: " + line);
        continue;
      }
      logged[entry["host"].get<std::string>()].push_back(std::move(entry));
    }
    for (std::size_t g = 0; g < operations.size(); ++g) {
      const Operation operation = operations[(g + round) % operations.size()];
      for (const TargetResult& result : results[g]) {
        Check(round, operation, result, logged[result.target.ip], late.count(result.target.ip) > 0);
      }
    }
  }

  void Check(std::size_t round, Operation operation, const TargetResult& result,
             const std::vector<nlohmann::json>& lines, bool late) {
    ++operationsDone_;
    const std::string& host = result.target.ip;
    const std::string name(TextsOf(operation).name);
    if (late) {
      Mismatch(round, host, fmt::format("{}: no exchange ended within {} ms ({} logged by the end of the round)", name,
                                        settings_.logWaitMs, lines.size()));
      return;
    }
    if (lines.size() != 1) {
      Mismatch(round, host, fmt::format("{}: {} exchanges logged, 1 expected", name, lines.size()));
      return;
    }
    const nlohmann::json& line = lines.front();
    const std::string fault = line.value("fault", "");
    const std::string code = line.value("port", "") == "message" ? line.value("code", "") : line.value("name", "");
    ++faults_[fault];
    if (code != LoggedName(operation)) {
      Mismatch(round, host, fmt::format("{}: the terminal logged {} instead", name, code));
      return;
    }
    soak::ExpectedResult expected;
    if (!soak::ExpectedFor(operation, fault, expected)) {
      Mismatch(round, host, fmt::format("{}: the terminal logged fault \"{}\", which the soak does not inject", name, fault));
      return;
    }
    const std::int32_t got = result.code.value_or(1);
    ++outcomes_[name][got];
    const bool codeGood = result.code && std::count(expected.codes.begin(), expected.codes.end(), got) > 0;
    // The words, then at most the note of a reached deadline; door get's success is its filled record.
    const bool wordsGood = expected.words.empty()
                               ? result.door.has_value()
                               : result.message.compare(0, expected.words.size(), expected.words) == 0 &&
                                     (result.message.size() == expected.words.size() ||
                                      result.message.compare(expected.words.size(), 19, " (exchange deadline") == 0);
    if (!codeGood || !wordsGood) {
      Mismatch(round, host, fmt::format("{} under fault \"{}\": code {} \"{}\", expected {} \"{}\"", name, fault,
                                        result.code ? std::to_string(got) : "none", result.message,
                                        fmt::join(expected.codes, " or "), expected.words));
    }
  }

  void Mismatch(std::size_t round, const std::string& host, const std::string& what) {
    ++mismatches_;
    if (mismatches_ <= 20) std::cout << fmt::format("soak: MISMATCH round {} terminal {}: {}\n", round, host, what);
  }

  // Connections the terminals still hold end once the client has closed them; wait for that, bounded.
  static void Drain(const sim::SimulatedFleet& fleet) {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
    while (fleet.OpenConnections() > 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  int Report(std::size_t planned, double seconds, const soak::ProcessFigures& baseline,
             const soak::ProcessFigures& end, std::uint64_t droppedLines) {
    std::cout << fmt::format("soak: {} operations checked ({} planned) in {:.1f} s\n", operationsDone_, planned, seconds);
    std::string faults;
    for (const auto& [fault, count] : faults_) faults += fmt::format(" {} {}", fault, count);
    std::cout << "soak: faults injected:" << faults << "\n";
    for (const auto& [name, codes] : outcomes_) {
      std::string line;
      for (const auto& [code, count] : codes) line += fmt::format(" [{}] {}", code, count);
      std::cout << fmt::format("soak:   {:<17}{}\n", name, line);
    }
    const std::int64_t handleLeak = end.openHandles - baseline.openHandles;
    const std::int64_t threadLeak = end.threads - baseline.threads;
    const double growth = MiB(end.residentBytes - baseline.residentBytes);
    std::cout << fmt::format("soak: mismatches {}\n", mismatches_)
              << fmt::format("soak: open handles {} after the first round, {} at the end (leak {})\n",
                             baseline.openHandles, end.openHandles, handleLeak)
              << fmt::format("soak: threads {} after the first round, {} at the end (leak {})\n", baseline.threads,
                             end.threads, threadLeak)
              << fmt::format("soak: resident memory {:.1f} MiB after the first round, {:.1f} MiB at the end "
                             "(growth {:.1f} MiB, bound {:.1f}), peak {:.1f} MiB\n",
                             MiB(baseline.residentBytes), MiB(end.residentBytes), growth, settings_.maxGrowthMiB,
                             MiB(end.peakResidentBytes));
    if (droppedLines > 0) std::cout << fmt::format("soak: the simulator dropped {} log lines\n", droppedLines);
    // A figure that could not be read proves nothing: the run fails rather than pass unmeasured.
    const bool measured = baseline.openHandles >= 0 && end.openHandles >= 0 && baseline.threads >= 0 &&
                          end.threads >= 0 && baseline.residentBytes >= 0 && end.residentBytes >= 0;
    if (!measured) std::cout << "soak: a process figure could not be read (-1 above)\n";
    const bool passed = mismatches_ == 0 && operationsDone_ == planned && measured && handleLeak <= 0 &&
                        threadLeak <= 0 && growth <= settings_.maxGrowthMiB && droppedLines == 0;
    std::cout << (passed ? "soak: passed\n" : "soak: FAILED\n");
    return passed ? 0 : 1;
  }

  const Settings settings_;
  soak::LineCatcher catcher_;
  std::ostream logStream_;
  std::vector<std::string> hosts_;
  std::vector<Target> targets_;
  std::vector<std::uint8_t> file_;
  std::size_t operationsDone_ = 0;
  std::size_t mismatches_ = 0;
  std::map<std::string, std::size_t> faults_;
  std::map<std::string, std::map<std::int32_t, std::size_t>> outcomes_;
};

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  CLI::App app{"Soak of the fleet engine against simulated terminals with a fault drawn per exchange", "halvane-soak"};
  app.add_option("--operations", settings.operations, "operations in all (rounded up to whole rounds)")
      ->check(CLI::Range(1, 1000000));
  app.add_option("--per-operation", settings.perOperation, "terminals each operation runs on in a round")
      ->check(CLI::Range(1, 100));
  auto* seed = app.add_option("--seed", settings.seed, "the fault draw's seed (default: a random one, printed)");
  app.add_option("--max-growth-mib", settings.maxGrowthMiB,
                 "resident memory may grow this much from the first round to the end")
      ->check(CLI::Range(0.0, 4096.0));
  CLI11_PARSE(app, argc, argv);
  if (seed->count() == 0) settings.seed = std::random_device{}();
  if (!net::Startup()) {
    std::cerr << "soak: the sockets library did not start\n";
    return 2;
  }
  try {
    return Soak(settings).Run();
  } catch (const std::exception& error) {
    std::cerr << "soak: " << error.what() << "\n";
    return 2;
  }
}
