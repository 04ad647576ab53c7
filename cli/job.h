// A job of halvanectl ready to run, new from the options or resumed from its journal, and the run every job
// shares from there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_options.h"
#include "commission.h"
#include "halvanectl.h"
#include "journal.h"
#include "report_writer.h"
#include "stop_request.h"

namespace cli {

// One job ready to run: a new one from the options, or one resumed from its journal.
struct Job {
  JobRecord record;
  OperationInput input;
  std::vector<std::uint8_t> file;
  std::vector<std::optional<TargetResult>> earlier;
  std::vector<InDoubtAction> inDoubt;  // resume: what is done with exchanges the earlier run left in flight
  CommissionInput commission;                      // a commission's files
  std::vector<CommissionResult> commissionEarlier;  // resume of a commission: what the earlier run finished
  nlohmann::json scanFigures;
  bool scanIncomplete = false;
  std::unique_ptr<JournalWriter> journal;  // locked for the whole job (none for a scan)
};

// Says which targets are refused and what is done with the exchanges in doubt, runs the job with every
// finished target journaled, then writes its results and report; returns the exit status.
int RunJob(const CliOptions& options, const Job& job, const std::optional<ReportFormat>& reportFormat,
           std::ostream& out, std::ostream& err, const ConsoleFacts& console, const StopRequest* stop);

}  // namespace cli
