// The CPU time a commission's journal and report cost on their own, without any exchange: the journal of a
// plan of verify, set-address, sync-time and door over N terminals (its header, and for each step the line
// of its start and the line of its end, each handed to the system as the job does) and its CSV report; then
// the same without the start lines, so that their own cost shows; and apart, the end record, for which the
// journal is read back once. commission_bench.sh sets it beside the CPU time of a whole run.
//
//   commission_journal_cost [--terminals N] [--folder DIR]     (1000; a fresh folder under /tmp)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commission.h"
#include "report_writer.h"
#include "journal.h"
#include "target_validation.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t terminals = 1000;
  std::string folder;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--terminals") terminals = std::strtoul(argv[i + 1], nullptr, 10);
    if (option == "--folder") folder = argv[i + 1];
  }
  if (folder.empty()) folder = (std::filesystem::temp_directory_path() / ("commission-cost-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);

  const Plan plan = *ParseSteps("verify,set-address,sync-time,door");
  JobRecord job;
  job.plan = plan;
  job.inputs.unlockLevel = "0";
  job.inputs.unlockDelay = "45";
  job.inputs.sensorMode = "1";
  job.inputs.sensorDelay = "10";
  for (std::size_t i = 0; i < terminals; ++i) {
    Target target;
    target.line = i + 2;
    target.source = "building.csv line " + std::to_string(target.line);
    target.ip = "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
    target.typeCode = "2";
    ValidateTarget(target, true);
    target.door = protocol::DoorParams{45, 0, 10, 1};
    job.targets.push_back(target);
  }

  for (const bool starts : {true, false}) {
    const double start = CpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    const std::string path = folder + (starts ? "/cost.journal" : "/ends-only.journal");
    auto journal = JournalWriter::Create(path, job);
    if (!journal) {
      std::fprintf(stderr, "%s\n", journal.error().c_str());
      return 1;
    }
    std::vector<CommissionResult> results;
    const char* messages[] = {"系统验证成功!", "设置成功!", "同步成功!", "设置成功!"};
    for (std::size_t i = 0; i < terminals; ++i) {
      CommissionResult result = FreshCommissionResult(plan, job.targets[i]);
      for (std::size_t s = 0; s < plan.steps.size(); ++s) {
        if (starts && !(*journal)->RecordStepStarted(i, job.targets[i], plan.steps[s])) return 1;
        TargetResult& step = result.steps[s].result;
        step.status = TargetStatus::Succeeded;
        step.code = 0;
        step.message = messages[s];
        step.seconds = 0.002;
        step.finished = std::chrono::system_clock::now();
        if (!(*journal)->RecordStep(i, result.steps[s])) return 1;
      }
      result.status = TargetStatus::Succeeded;
      results.push_back(std::move(result));
    }
    if (!WriteReport(folder + "/report.csv", ReportFormat::Csv, plan, results)) return 1;
    const double cpu = CpuSeconds() - start;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // The run's end record: the journal read back once for its counts.
    const double endStart = CpuSeconds();
    if (!(*journal)->RecordEnd()) return 1;
    const double endCpu = CpuSeconds() - endStart;
    journal->reset();
    std::printf("journal (%zu step lines%s) and CSV report of %zu terminals: %.3f s CPU, %.3f s wall\n",
                terminals * plan.steps.size(), starts ? " and as many start lines" : ", no start lines", terminals,
                cpu, wall);
    // On standard error: commission_bench.sh reads the lines above alone.
    std::fprintf(stderr, "  and its end record (the journal read back once): %.3f s CPU\n", endCpu);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
