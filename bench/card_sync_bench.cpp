// Card job benchmark: 1,000 cards synced to 40 door terminals that take 20 ms per card, against one
// terminal's own 1,000 add exchanges run alone; and one card revoked on the 40 against one delete exchange
// alone. The terminals are halvane-sim processes (a fleet on loopback), so their CPU is not counted as the
// client's. (The memory of a large roster and ledger is card_ledger_memory's.)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "card_ledger.h"
#include "card_plan.h"
#include "card_roster.h"
#include "card_run.h"
#include "message_channel.h"
#include "result_codes.h"
#include "sim_process.h"
#include "target_loader.h"
#include "terminal_ports.h"
#include "utf_text.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
  std::string simProgram = HALVANE_SIM_PROGRAM;
  int cards = 1000;
  int doors = 40;
  int delayMs = 20;      // the terminal's time to store a card (Delay on message 1201)
  int revokeRuns = 5;
};

bool ParseSettings(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (name == "--sim") settings.simProgram = value;
    else if (name == "--cards") settings.cards = std::atoi(value);
    else if (name == "--doors") settings.doors = std::atoi(value);
    else if (name == "--delay-ms") settings.delayMs = std::atoi(value);
    else if (name == "--revoke-runs") settings.revokeRuns = std::atoi(value);
    else return false;
  }
  // Each revoke run takes a card of its own off the doors: no more runs than cards.
  return settings.cards > 0 && settings.doors > 0 && settings.doors <= 250 && settings.delayMs >= 0 &&
         settings.revokeRuns > 0 && settings.revokeRuns <= settings.cards;
}

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string DoorIp(int index) { return "127.0.10." + std::to_string(index + 1); }

// The door terminals as a building list gives them: unit door stations of one unit.
std::vector<Target> Doors(int count) {
  std::string list = "ip,type,area,building,unit\n";
  for (int i = 0; i < count; ++i) list += DoorIp(i) + ",2,01,01,01\n";
  TargetRequest request;
  request.defaultType = "2";
  const LoadedTargets loaded = ParseTargetList(list, "bench", request);
  return loaded ? *loaded : std::vector<Target>();
}

std::string CardNumber(int index) { return std::to_string(10000000 + index); }

std::vector<RosterCard> RosterOf(int count) {
  std::string text = "card,area,building,unit,room\n";
  for (int i = 0; i < count; ++i) text += CardNumber(i) + ",01,01,01,0101\n";
  return ReadRoster(text).cards;
}

struct JobFigures {
  double seconds = 0;
  double cpuSeconds = 0;
  bool allSucceeded = false;
};

JobFigures RunTimed(const CardPlan& plan, CardLedger& ledger) {
  RolloutPolicy policy;
  policy.jobs = 64;
  const double cpu = CpuSeconds();
  const Clock::time_point start = Clock::now();
  const CardRunResult run = RunCardPlan(plan, policy, ledger);
  JobFigures figures{SecondsSince(start), CpuSeconds() - cpu, run.ledgerError.empty() && run.failures.empty()};
  for (const CardDoorResult& door : run.terminals) figures.allSucceeded &= door.status == TargetStatus::Succeeded;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseSettings(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: card_sync_bench [--sim PATH] [--cards 1000] [--doors 40] [--delay-ms 20] [--revoke-runs 5]\n");
    return 2;
  }
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("card_sync_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  const std::string logPath = (scratch / "sim.log").string();
  const std::string hosts = DoorIp(0) + "-" + DoorIp(settings.doors - 1);
  SimProcess terminals(settings.simProgram, logPath,
                       {"--hosts", hosts, "--fault-message", "1201=delay:" + std::to_string(settings.delayMs)});
  if (!terminals.Ready()) {
    std::fprintf(stderr, "card_sync_bench: %s\n", terminals.Error().c_str());
    std::filesystem::remove_all(scratch);
    return 1;
  }
  protocol::SetTerminalPorts({terminals.CommandPort(), terminals.MessagePort()});
  const std::vector<Target> doors = Doors(settings.doors);
  const std::vector<RosterCard> roster = RosterOf(settings.cards);
  bool ok = static_cast<int>(doors.size()) == settings.doors && static_cast<int>(roster.size()) == settings.cards;

  // One terminal's own exchanges, alone: the protocol's add, one after the other, to a terminal in a process
  // of its own with the same delay, so that nothing else shares its loop.
  SimProcess lone(settings.simProgram, (scratch / "lone.log").string(),
                  {"--host", "127.0.11.1", "--fault-message", "1201=delay:" + std::to_string(settings.delayMs)});
  ok = ok && lone.Ready();
  double loneSeconds = 0;
  double loneCpu = 0;
  if (ok) {
    protocol::SetTerminalPorts({lone.CommandPort(), lone.MessagePort()});
    const double cpu = CpuSeconds();
    const Clock::time_point start = Clock::now();
    for (const RosterCard& card : roster) {
      ok = ok && protocol::AddCard("127.0.11.1", protocol::Utf8ToUtf16(card.number)->c_str()) == protocol::kResultOk;
    }
    loneSeconds = SecondsSince(start);
    loneCpu = CpuSeconds() - cpu;
    protocol::SetTerminalPorts({terminals.CommandPort(), terminals.MessagePort()});
  }

  // The sync of every card to every door, the ledger written as each exchange finishes.
  JobFigures sync;
  std::size_t entries = 0;
  std::vector<double> revokeSeconds, deleteSeconds;
  {
    auto ledger = CardLedger::Open((scratch / "bench.ledger").string());
    ok = ok && static_cast<bool>(ledger);
    if (ok) {
      const CardPlan plan = PlanCardSync(doors, roster, (*ledger)->State());
      sync = RunTimed(plan, **ledger);
      entries = (*ledger)->State().EntryCount();
      ok = ok && sync.allSucceeded && entries == plan.adds;
      // A revoke of one card on every door holding it, against one delete exchange alone; alternating.
      for (int run = 0; ok && run < settings.revokeRuns; ++run) {
        const std::string card = roster[static_cast<std::size_t>(run)].number;
        const LedgerState state = (*ledger)->State();
        const CardPlan revoke = PlanCardRevoke(doors, {card}, &state, false);
        const JobFigures figures = RunTimed(revoke, **ledger);
        ok = ok && figures.allSucceeded && revoke.removes == doors.size();
        revokeSeconds.push_back(figures.seconds);
        protocol::SetTerminalPorts({lone.CommandPort(), lone.MessagePort()});
        const Clock::time_point start = Clock::now();
        ok = ok && protocol::DeleteCard("127.0.11.1", protocol::Utf8ToUtf16(card)->c_str()) == protocol::kResultOk;
        deleteSeconds.push_back(SecondsSince(start));
        protocol::SetTerminalPorts({terminals.CommandPort(), terminals.MessagePort()});
      }
    }
  }
  terminals.Stop();
  lone.Stop();

  std::printf("Card sync against halvane-sim on loopback (own process), message 1201 delayed %d ms\n\n",
              settings.delayMs);
  std::printf("| job | wall s | client CPU s |\n|---|---|---|\n");
  std::printf("| %d adds to one terminal alone (AddCard, one after the other) | %.2f | %.2f |\n", settings.cards,
              loneSeconds, loneCpu);
  std::printf("| cards sync: %d cards to %d door terminals (%zu exchanges, ledger written) | %.2f | %.2f |\n",
              settings.cards, settings.doors, entries, sync.seconds, sync.cpuSeconds);
  std::printf("\n- ratio sync / one terminal alone: **%.3f** (goal: at most 1.2)\n",
              loneSeconds > 0 ? sync.seconds / loneSeconds : 0.0);
  std::printf("- client CPU per exchange: %.0f us\n", entries > 0 ? sync.cpuSeconds * 1e6 / entries : 0.0);
  if (!revokeSeconds.empty()) {
    const double revoke = Median(revokeSeconds);
    const double alone = Median(deleteSeconds);
    std::printf("\nRevoke of one card, median of %zu runs: on %d terminals %.3f s; one delete exchange alone %.3f s; "
                "ratio **%.3f** (goal: at most 1.2)\n",
                revokeSeconds.size(), settings.doors, revoke, alone, alone > 0 ? revoke / alone : 0.0);
  }
  std::filesystem::remove_all(scratch);
  if (!ok) {
    std::fprintf(stderr, "card_sync_bench: not every exchange succeeded\n");
    return 1;
  }
  return 0;
}
