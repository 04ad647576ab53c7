// The run: parse, check the shared inputs, find the targets, roll the operation out, report.
#include "halvanectl.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>

#include "address_range.h"
#include "cli_options.h"
#include "device_types.h"
#include "operation_inputs.h"
#include "progress.h"
#include "report_writer.h"
#include "result_output.h"
#include "rollout.h"
#include "scan.h"
#include "target_loader.h"
#include "target_validation.h"
#include "terminal_ports.h"

namespace {

struct TargetSet {
  std::vector<Target> targets;
  nlohmann::json scanFigures;  // set when a scan found the targets
  std::string fatal;           // a usage error: nothing is run
};

TargetSet ScanForTargets(const CliOptions& options, const std::string& typeCode, std::ostream& err) {
  TargetSet set;
  std::string why;
  const std::optional<AddressRange> range = ParseAddressRange(options.scanRange, &why);
  if (!range) {
    set.fatal = "--scan: " + why;
    return set;
  }
  if (range->Count() > kMaxScanAddresses && !options.allowWideScan) {
    set.fatal = fmt::format("--scan: {} holds {} addresses, more than a /16; add --allow-wide-scan to sweep it",
                            options.scanRange, range->Count());
    return set;
  }
  const SweepResult sweep = SweepRange(*range, typeCode, options.scanJobs);
  err << fmt::format("scan {}: {} of {} addresses answered in {:.2f} s\n", options.scanRange, sweep.found.size(),
                     sweep.probed, sweep.seconds);
  for (const std::string& ip : sweep.found) {
    Target target;
    target.source = "scan";
    target.ip = ip;
    target.typeCode = typeCode;
    target.address = options.address;
    ValidateTarget(target, options.operation == Operation::SetAddress);
    set.targets.push_back(std::move(target));
  }
  set.scanFigures = {{"range", options.scanRange},
                     {"probed", sweep.probed},
                     {"found", sweep.found.size()},
                     {"seconds", sweep.seconds}};
  return set;
}

TargetSet FindTargets(const CliOptions& options, std::ostream& err) {
  TargetSet set;
  const std::optional<std::string> typeCode = DeviceTypeCodeOf(options.type);
  if (!typeCode) {
    set.fatal = "--type '" + options.type + "' is none of " + DeviceTypeChoices();
    return set;
  }
  const bool scanning = !options.scanRange.empty();
  if (scanning && (!options.ips.empty() || !options.targetsFile.empty())) {
    set.fatal = "--scan finds its own targets: give it without --ip or --targets";
    return set;
  }
  if (scanning) return ScanForTargets(options, *typeCode, err);
  if (options.operation == Operation::Scan) {
    set.fatal = "scan: name the range to sweep, e.g. halvanectl scan 192.168.1.0/24";
    return set;
  }
  if (options.ips.empty() && options.targetsFile.empty()) {
    set.fatal = "no targets: name terminals with --ip, --targets FILE or --scan RANGE";
    return set;
  }
  TargetRequest request;
  request.ips = options.ips;
  request.targetsFile = options.targetsFile;
  request.defaultType = *typeCode;
  request.defaultAddress = options.address;
  request.needsAddress = options.operation == Operation::SetAddress;
  LoadedTargets loaded = LoadTargets(request);
  set.fatal = std::move(loaded.fatal);
  set.targets = std::move(loaded.targets);
  return set;
}

// The scan's own listing: the terminals that answered, as verified.
std::vector<TargetResult> ScanResults(const std::vector<Target>& targets) {
  std::vector<TargetResult> results;
  const auto now = std::chrono::system_clock::now();
  for (const Target& target : targets) {
    TargetResult result;
    result.target = target;
    result.status = TargetStatus::Succeeded;
    result.code = 0;
    result.message = std::string(MessageFor(Operation::Scan, 0));
    result.finished = now;
    results.push_back(std::move(result));
  }
  return results;
}

RolloutPolicy PolicyOf(const CliOptions& options) {
  RolloutPolicy policy;
  policy.jobs = options.jobs;
  policy.canary = options.canary;
  policy.haltAfter = options.haltAfter;
  policy.waitBack = std::chrono::milliseconds(static_cast<std::int64_t>(options.waitBackSeconds * 1000));
  policy.backDelay = std::chrono::milliseconds(static_cast<std::int64_t>(options.backDelaySeconds * 1000));
  policy.exchangeTimeout =
      std::chrono::milliseconds(static_cast<std::int64_t>(options.exchangeTimeoutSeconds * 1000));
  return policy;
}

int Run(const CliOptions& options, std::ostream& out, std::ostream& err, const ConsoleFacts& console) {
  SetTerminalPorts(TerminalPorts{options.commandPort, options.messagePort});

  std::optional<ReportFormat> reportFormat;
  if (!options.reportFile.empty()) {
    reportFormat = ChooseReportFormat(options.reportFile, options.reportFormat);
    if (!reportFormat) {
      err << "--report " << options.reportFile << ": give a .csv or .json file, or --report-format\n";
      return kExitUsage;
    }
  }

  if (reportFormat) {
    if (const std::string problem = CheckReportPath(options.reportFile, {options.targetsFile}); !problem.empty()) {
      err << problem << '\n';
      return kExitUsage;
    }
  }

  OperationInput input;
  std::vector<std::uint8_t> file;
  if (const std::string problem = PrepareInput(options.operation, options.inputs, input, file); !problem.empty()) {
    err << problem << '\n';
    return kExitUsage;
  }

  TargetSet set = FindTargets(options, err);
  if (!set.fatal.empty()) {
    err << set.fatal << '\n';
    return kExitUsage;
  }
  for (const Target& target : set.targets) {
    if (!target.error.empty()) err << target.source << ": " << target.error << " (nothing sent)\n";
  }

  std::vector<TargetResult> results;
  if (options.operation == Operation::Scan) {
    results = ScanResults(set.targets);
  } else {
    const bool drawProgress = SendsFile(options.operation) && options.progress && console.errIsTerminal;
    ProgressBoard board(err, !drawProgress ? ProgressBoard::Style::Off
                             : console.errAnsi ? ProgressBoard::Style::Lines
                                               : ProgressBoard::Style::OneLine);
    RolloutEvents events;
    if (SendsFile(options.operation)) {
      board.Begin(std::string(TextsOf(options.operation).name), set.targets.size(),
                  static_cast<std::int64_t>(file.size()));
      events.started = [&](std::size_t index) { board.Started(index, set.targets[index].ip); };
      events.transferred = [&](std::size_t index, std::int64_t sent, std::int64_t) { board.Advanced(index, sent); };
      events.finished = [&](std::size_t index, const TargetResult& result) {
        board.Finished(index, result.status == TargetStatus::Succeeded);
      };
    }
    results = RunRollout(options.operation, set.targets, input, PolicyOf(options), events);
    board.End();
  }

  if (options.json) {
    nlohmann::json extra = nlohmann::json::object();
    if (!set.scanFigures.is_null()) extra["scan"] = set.scanFigures;
    WriteJson(out, ResultsJson(options.operation, results, extra));
  } else {
    WriteTable(out, options.operation, results);
  }
  out.flush();

  int status = Summarize(results).AllSucceeded() ? kExitAllSucceeded : kExitSomeFailed;
  if (reportFormat) {
    if (const std::string problem = WriteReport(options.reportFile, *reportFormat, options.operation, results);
        !problem.empty()) {
      err << problem << '\n';
      status = kExitSomeFailed;
    }
  }
  return status;
}

}  // namespace

int RunHalvanectl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const ConsoleFacts& console) {
  try {
    const ParsedCommandLine parsed = ParseCommandLine(args);
    out << parsed.out;
    err << parsed.err;
    if (!parsed.options) return parsed.exitCode;
    return Run(*parsed.options, out, err, console);
  } catch (const std::exception& error) {
    err << "halvanectl: " << error.what() << '\n';
    return kExitSomeFailed;
  }
}
