// What the card job's data costs in memory and time at a building's largest: a ledger of 40 terminals x
// 100,000 cards written through CardLedger, then read back, a roster of 100,000 cards read, and the sync
// planned from both, each measured in a fresh process of this program (its own peak resident memory, wall
// and CPU time), so that nothing the writing left behind is counted. "first" is the plan of the first sync
// (an empty ledger): the most cards a plan lists.
//
//   card_ledger_memory [--terminals N] [--cards N] [--folder DIR]   (40, 100000; a fresh folder under /tmp)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "card_ledger.h"
#include "card_plan.h"
#include "card_roster.h"
#include "peak_memory.h"
#include "target_validation.h"

extern char** environ;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string CardNumber(std::size_t i) { return std::to_string(1000000000ull + i); }
std::string TerminalIp(std::size_t t) { return "127.0." + std::to_string(1 + t / 250) + "." + std::to_string(1 + t % 250); }

// The terminals: main gates, each of which takes every card of the roster.
std::vector<Target> Terminals(std::size_t count) {
  std::vector<Target> terminals;
  for (std::size_t t = 0; t < count; ++t) {
    Target target;
    target.ip = TerminalIp(t);
    target.typeCode = "7";  // a main gate: every card
    ValidateTarget(target, false);
    terminals.push_back(target);
  }
  return terminals;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One measurement in this process: prints its figures.
int Measure(const std::string& what, const std::string& folder, std::size_t terminals) {
  const std::string ledgerPath = folder + "/building.ledger";
  const std::string rosterPath = folder + "/cards.csv";
  ResetOwnPeakResident();
  const long long before = ReadOwnPeakResidentBytes();
  const double cpuStart = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::string figures;
  if (what == "ledger") {
    const protocol::Expected<LedgerState> state = CardLedger::Read(ledgerPath);
    if (!state) {
      std::fprintf(stderr, "%s\n", state.error().c_str());
      return 1;
    }
    figures = std::to_string(state->EntryCount()) + " entries, " + std::to_string(state->Cards().size()) + " cards";
  } else if (what == "roster") {
    const std::string text = ReadFile(rosterPath);
    const Roster roster = ReadRoster(text);
    figures = std::to_string(roster.cards.size()) + " cards, " + std::to_string(roster.refused.size()) + " refused";
  } else if (what == "first") {  // the first sync's plan: nothing in the ledger, every card to every terminal
    const Roster roster = ReadRoster(ReadFile(rosterPath));
    const CardPlan plan = PlanCardSync(Terminals(terminals), roster.cards, LedgerState());
    figures = std::to_string(plan.adds) + " to add";
  } else {  // the sync's plan from both, the roster's text let go once read
    Roster roster = ReadRoster(ReadFile(rosterPath));
    const protocol::Expected<LedgerState> state = CardLedger::Read(ledgerPath);
    if (!state) {
      std::fprintf(stderr, "%s\n", state.error().c_str());
      return 1;
    }
    const CardPlan plan = PlanCardSync(Terminals(terminals), roster.cards, *state);
    figures = std::to_string(plan.adds) + " to add, " + std::to_string(plan.removes) + " to delete, " +
              std::to_string(plan.work.empty() ? 0 : plan.work[0].unchanged) + " unchanged on the first terminal";
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = CpuSeconds() - cpuStart;
  std::printf("%-7s %s: %.2f s wall, %.2f s CPU, peak resident %.1f MiB (%.1f MiB before)\n", what.c_str(),
              figures.c_str(), seconds, cpu, static_cast<double>(ReadOwnPeakResidentBytes()) / kMiB,
              static_cast<double>(before) / kMiB);
  return 0;
}

int Spawn(const char* self, const std::string& what, const std::string& folder, std::size_t terminals) {
  const std::string count = std::to_string(terminals);
  std::vector<std::string> args = {self, "--measure", what, "--folder", folder, "--terminals", count};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return 1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t terminals = 40;
  std::size_t cards = 100000;
  std::string folder;
  std::string measure;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--terminals") terminals = std::strtoul(argv[i + 1], nullptr, 10);
    if (option == "--cards") cards = std::strtoul(argv[i + 1], nullptr, 10);
    if (option == "--folder") folder = argv[i + 1];
    if (option == "--measure") measure = argv[i + 1];
  }
  if (!measure.empty()) return Measure(measure, folder, terminals);
  const bool ownFolder = folder.empty();
  if (ownFolder) folder = (std::filesystem::temp_directory_path() / ("card-ledger-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);

  // The roster: every card in a room of its own.
  {
    std::vector<RosterCard> roster(cards);
    for (std::size_t i = 0; i < cards; ++i) {
      roster[i].number = CardNumber(i);
      roster[i].room = CardRoom{"01", "01", "01", std::to_string(1000 + i % 9000)};
      roster[i].holder = "住户" + std::to_string(i);
    }
    std::ofstream(folder + "/cards.csv", std::ios::binary) << RosterText(roster);
  }
  // The ledger, as a sync of every card to every terminal writes it: the terminals' exchanges interleaved.
  {
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    protocol::Expected<std::unique_ptr<CardLedger>> ledger = CardLedger::Open(folder + "/building.ledger");
    if (!ledger) {
      std::fprintf(stderr, "%s\n", ledger.error().c_str());
      return 1;
    }
    const LedgerClock::time_point now = LedgerClock::now();
    for (std::size_t i = 0; i < cards; ++i) {
      const std::string card = CardNumber(i);
      for (std::size_t t = 0; t < terminals; ++t) {
        if (const protocol::Expected<void> written = (*ledger)->RecordAdded(TerminalIp(t), card, now); !written) {
          std::fprintf(stderr, "%s\n", written.error().c_str());
          return 1;
        }
      }
    }
    ledger->reset();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("write   %zu x %zu entries: %.2f s wall, %.2f s CPU, file %.1f MiB, roster file %.1f MiB\n", terminals,
                cards, seconds, CpuSeconds() - cpuStart,
                static_cast<double>(std::filesystem::file_size(folder + "/building.ledger")) / kMiB,
                static_cast<double>(std::filesystem::file_size(folder + "/cards.csv")) / kMiB);
    std::fflush(stdout);
  }
  int failed = 0;
  for (const char* what : {"ledger", "roster", "plan", "first"}) failed |= Spawn(argv[0], what, folder, terminals);
  if (ownFolder) std::filesystem::remove_all(folder);
  return failed;
}
