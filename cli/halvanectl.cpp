// The run: parse, check the shared inputs, find the targets (or resume a journal's job), then hand the job to
// the run every job shares (job.h).
#include "halvanectl.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "address_range.h"
#include "cards_command.h"
#include "cli_options.h"
#include "commission.h"
#include "device_types.h"
#include "job.h"
#include "journal.h"
#include "journal_dismissal.h"
#include "journal_listing.h"
#include "operation_inputs.h"
#include "report_writer.h"
#include "rollout.h"
#include "scan.h"
#include "target_loader.h"
#include "target_validation.h"
#include "terminal_ports.h"
#include "route_check.h"
#include "upgrade_file.h"

namespace cli {

using protocol::AddressRange;
using protocol::Expected;
using protocol::Failure;
using protocol::kMaxScanAddresses;
using protocol::ParseAddressRange;
using protocol::SetTerminalPorts;
using protocol::TerminalPorts;

namespace {

// With a plan, the plan as a whole decides; otherwise the single operation does. Scanned and named
// targets both take their answer from here, so the two paths hold an address to the same
// requirement.
bool NeedsAddress(const CliOptions& options) {
  return (options.plan ? InputsNeededBy(*options.plan) : InputsNeededBy(options.operation)).address;
}
bool NeedsDoor(const CliOptions& options) { return options.plan && options.plan->Has(Step::Door); }

// What both ways of finding targets hand to NewJob. For named targets scanFigures stays a JSON
// null, which is how the job's JSON output knows to leave out its "scan" entry.
struct TargetSet {
  std::vector<Target> targets;
  nlohmann::json scanFigures;  // set when a scan found the targets
  bool scanIncomplete = false;  // the scan could not probe every address truly: the job exits non-zero
};

// A failure here is a usage error: nothing is run.
Expected<TargetSet> ScanForTargets(const CliOptions& options, const std::string& typeCode, std::ostream& err,
                                   const ConsoleFacts& console, const StopRequest* stop) {
  TargetSet set;
  std::string why;
  const std::optional<AddressRange> range = ParseAddressRange(options.scanRange, &why);
  if (!range) return Failure{"--scan: " + why};
  // The comparison is strict: a range of exactly kMaxScanAddresses is swept without the extra
  // option.
  if (range->Count() > kMaxScanAddresses && !options.allowWideScan) {
    return Failure{fmt::format("--scan: {} holds {} addresses, more than a /16; add --allow-wide-scan to sweep it",
                               options.scanRange, range->Count())};
  }
  // A range this computer has no route to is refused before anything is sent; a range partly without one is
  // probed where it can be and the rest counted.
  const net::RouteTable routes = CurrentRoutes();
  // Equality means that not one address has a route. With even a single reachable address the
  // sweep goes ahead, and the others show up in its noRoute count.
  if (AddressesWithoutRoute(routes, *range) == range->Count()) {
    return Failure{"--scan: " + NoRouteWords(routes, options.scanRange)};
  }
  SweepSettings settings;
  // Adding 0.5 rounds to the nearest millisecond where the cast alone would cut down: 1.0006 s
  // becomes 1001.1 and then 1001, not 1000.
  settings.probeTimeoutMs = static_cast<std::int32_t>(options.probeTimeoutSeconds * 1000 + 0.5);
  settings.inFlight = options.scanJobs;
  settings.arpRequestsPerSecond = options.arpRate;
  settings.ownAddressResolution = !options.systemArp;
  if (options.progress && console.errIsTerminal) settings.progress = &err;
  settings.stop = stop;
  const SweepResult sweep = SweepRange(*range, typeCode, settings);
  err << SweepSummary(options.scanRange, sweep) << '\n';
  if (sweep.noRoute > 0) err << "scan " << options.scanRange << ": " << NoRouteWords(routes, "部分地址") << '\n';
  // The same text drives both the message and the flag, so a sweep that is reported as short also
  // makes the job exit non-zero, even when every terminal found is listed as succeeded.
  const std::string shortfall = SweepShortfall(options.scanRange, sweep);
  if (!shortfall.empty()) err << shortfall << '\n';
  set.scanIncomplete = !shortfall.empty();
  // Addresses without a route are not counted as left over. Of 256 addresses with 100 probed and 6
  // without a route, the message names 150.
  if (sweep.interrupted && sweep.probed + sweep.noRoute < sweep.addresses) {
    err << fmt::format("scan {}: interrupted; {} of {} addresses not probed\n", options.scanRange,
                       sweep.addresses - sweep.probed - sweep.noRoute, sweep.addresses);
  } else if (sweep.interrupted) {
    err << fmt::format("scan {}: interrupted; every address probed once, not all that gave no answer twice\n",
                       options.scanRange);
  }
  // A scan does not go through LoadTargets, so each target is put together here. A target with an
  // error stays in the list: RunJobAs prints that error after the source, here "scan".
  for (const std::string& ip : sweep.found) {
    Target target;
    target.source = "scan";
    target.ip = ip;
    target.typeCode = typeCode;
    target.address = options.address;
    ValidateTarget(target, NeedsAddress(options));
    // A scanned address brings no door values of its own, hence the empty DoorTexts; the values
    // come from the command line.
    if (NeedsDoor(options)) ResolveDoor(target, DoorTexts{}, DoorTextsOf(options.inputs));
    set.targets.push_back(std::move(target));
  }
  // notProbed is plain addresses minus probed, so unlike the interruption message it includes
  // those without a route: 156 in a case of 256 addresses, 100 probed and 6 without a route.
  set.scanFigures = {{"range", options.scanRange},
                     {"probed", sweep.probed},
                     {"found", sweep.found.size()},
                     {"refused", sweep.refused},
                     {"silent", sweep.silent},
                     {"unreachable", sweep.unreachable},
                     {"unanswered", sweep.unanswered},
                     {"refusedByThisComputer", sweep.systemRefused},
                     {"noRoute", sweep.noRoute},
                     {"neighbourOverflows", sweep.neighbourOverflows},
                     {"onLink", sweep.onLink},
                     {"ownResolution", sweep.ownResolution},
                     {"resolutionRequests", sweep.resolutionRequests},
                     {"probedTwice", sweep.probedTwice},
                     {"notProbed", sweep.addresses - sweep.probed},
                     {"interrupted", sweep.interrupted},
                     {"seconds", sweep.seconds}};
  return set;
}

// Settles the type first and then takes exactly one path, a sweep or a list of named terminals.
// Contradictory or missing options are refused before anything is probed or loaded.
Expected<TargetSet> FindTargets(const CliOptions& options, std::ostream& err, const ConsoleFacts& console,
                                const StopRequest* stop) {
  const std::optional<std::string> typeCode = DeviceTypeCodeOf(options.type);
  if (!typeCode) return Failure{"--type '" + options.type + "' is none of " + DeviceTypeChoices()};
  // Both --scan and the scan subcommand fill scanRange, so a range that is not empty means a sweep
  // whatever the operation is.
  const bool scanning = !options.scanRange.empty();
  if (scanning && (!options.ips.empty() || !options.targetsFile.empty())) {
    return Failure{"--scan finds its own targets: give it without --ip or --targets"};
  }
  if (scanning) return ScanForTargets(options, *typeCode, err, console, stop);
  // Reached only without a range. If this check were gone, a scan given --ip would load those
  // terminals, and the scan listing would show them as succeeded though none had been probed.
  if (options.operation == Operation::Scan) {
    return Failure{"scan: name the range to sweep, e.g. halvanectl scan 192.168.1.0/24"};
  }
  if (options.ips.empty() && options.targetsFile.empty()) {
    return Failure{"no targets: name terminals with --ip, --targets FILE or --scan RANGE"};
  }
  TargetRequest request;
  request.ips = options.ips;
  request.targetsFile = options.targetsFile;
  request.defaultType = *typeCode;
  request.defaultAddress = options.address;
  // The loader gets the same needs and defaults that ScanForTargets applies by hand; a new
  // per-target requirement has to be added in both places.
  request.needsAddress = NeedsAddress(options);
  request.needsDoor = NeedsDoor(options);
  request.defaultDoor = DoorTextsOf(options.inputs);
  LoadedTargets loaded = LoadTargets(request);
  if (!loaded) return Failure{loaded.error()};
  TargetSet set;
  set.targets = std::move(*loaded);
  // Targets this computer has no route to are refused unsent; when none is left to reach, the job is refused.
  if (const std::optional<std::string> refused = RefuseJobWithoutRoute(CurrentRoutes(), set.targets)) {
    return Failure{*refused};
  }
  return set;
}

// Turns the options' seconds into milliseconds, dropping any fraction: 0.0015 s becomes 1 ms. An
// exchange timeout of 0 stays 0, which stands for the default bound. The stop request and the
// journal's failure are not set here; RunJobAs adds them to its own copy of the policy.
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

// A failure of ResumeJob or NewJob is a usage error: nothing is run.
Expected<void> ResumeJob(const CliOptions& options, Job& job) {
  // The journal is locked before it is read: what a second resume (or the job itself, still running)
  // would add cannot change under this one.
  Expected<std::unique_ptr<JournalWriter>> journal = JournalWriter::Append(options.resumeFile);
  if (!journal) return Failure{journal.error()};
  // The open journal stays in a local until this has succeeded, so a failed resume leaves job
  // untouched and closes the journal on return.
  Expected<ResumedJob> resumed = PrepareResume(options.resumeFile, options.resendInDoubt);
  if (!resumed) return Failure{resumed.error()};
  job.journal = std::move(*journal);
  // This replaces the whole record, policy included, so the overrides below have to come after it.
  job.record = std::move(resumed->record);
  // The job's own pace and exchange bound, unless this run is told otherwise.
  if (options.jobsGiven || !resumed->jobsRecorded) job.record.policy.jobs = options.jobs;
  // 0 means that no timeout was given, and the recorded one stands.
  if (options.exchangeTimeoutSeconds > 0) {
    job.record.policy.exchangeTimeout =
        std::chrono::milliseconds(static_cast<std::int64_t>(options.exchangeTimeoutSeconds * 1000));
  }
  job.earlier = std::move(resumed->earlier);
  job.inDoubt = std::move(resumed->inDoubt);
  job.file = std::move(resumed->file);  // the buffer moves with it: input keeps pointing at it
  // The file has to be moved, not copied, for this to hold: a copy would leave the input pointing
  // into a buffer that is freed when this function returns.
  job.input = resumed->input;
  job.commission = std::move(resumed->commission);  // likewise
  job.commissionEarlier = std::move(resumed->commissionEarlier);
  return {};
}

// Prepares the local files first and looks for targets last, so an unusable input file is refused
// before a scan sends anything. The record must be complete on return, because StartJournal
// creates the journal from it.
Expected<void> NewJob(const CliOptions& options, Job& job, std::ostream& err, const ConsoleFacts& console,
                      const StopRequest* stop) {
  if (options.plan) {
    const Expected<void> files = PrepareCommissionInput(*options.plan, options.inputs.file, options.networkFile, job.commission);
    if (!files) return files;
    // Assigns the whole record, so it must come before the fields set below.
    job.record = CommissionRecord(*options.plan, options.inputs, options.networkFile, job.commission);
  }
  job.record.operation = options.operation;
  job.record.inputs = options.inputs;
  job.record.commandPort = options.commandPort;
  job.record.messagePort = options.messagePort;
  job.record.policy = PolicyOf(options);
  if (options.plan) {
    // waitBackGiven tells an explicit 0 from the default 0. Without --wait-back, a plan with this
    // step waits 300 s, stored as 300000 ms; with --wait-back 0 the policy keeps 0.
    if (options.plan->Has(Step::WaitBack) && !options.waitBackGiven) {
      job.record.policy.waitBack = std::chrono::milliseconds(static_cast<std::int64_t>(kCommissionWaitBackSeconds * 1000));
    }
  } else {
    const Expected<void> input = PrepareInput(options.operation, options.inputs, job.input, job.file);
    if (!input) return input;
    // Only operations that send a file record its stamp; it is taken from the bytes just read into
    // job.file, the same ones the job will send.
    if (SendsFile(options.operation)) job.record.file = StampOf(job.file);
  }
  Expected<TargetSet> set = FindTargets(options, err, console, stop);
  if (!set) return Failure{set.error()};
  job.record.targets = std::move(set->targets);
  job.scanFigures = std::move(set->scanFigures);
  job.scanIncomplete = set->scanIncomplete;
  return {};
}

// The new job's journal: the one named, or a name of its own in the journal folder (printed).
Expected<void> StartJournal(const CliOptions& options, Job& job, std::ostream& err) {
  // A scan has nothing to resume, so job.journal stays null, and the run must cope with that.
  if (options.operation == Operation::Scan) return {};
  Expected<std::unique_ptr<JournalWriter>> opened = Failure{};
  if (!options.journalFile.empty()) {
    opened = JournalWriter::Create(options.journalFile, job.record);
  } else {
    const Expected<std::string> folder = DefaultJournalFolder();
    if (!folder) return Failure{folder.error()};
    opened = JournalWriter::CreateIn(*folder, job.record);
  }
  if (!opened) return Failure{opened.error()};
  job.journal = std::move(*opened);
  // Only a generated name is announced, since the user could not know it otherwise. The path is
  // read through job.journal because opened has already been moved from.
  if (options.journalFile.empty()) {
    const std::string& path = job.journal->Path();
    err << "journal: " << path << " (halvanectl resume " << path << " runs the rest)\n";
  }
  return {};
}

// halvanectl jobs: the unfinished journals of the journal folder, one line each.
int ListJobs(std::ostream& out, std::ostream& err) {
  const Expected<std::string> folder = DefaultJournalFolder();
  if (!folder) {
    err << folder.error() << '\n';
    return kExitSomeFailed;
  }
  const std::vector<JournalListing> listings = ListUnfinishedJournals(*folder);
  // An empty list is a normal answer and still exits with 0.
  if (listings.empty()) out << "no unfinished jobs in " << *folder << '\n';
  for (const JournalListing& listing : listings) out << DescribeListing(listing) << '\n';
  out.flush();
  // The stream is tested after the flush, so a write that fails only then, on a full disk for
  // instance, still changes the exit status.
  return out ? kExitAllSucceeded : kExitSomeFailed;
}

// halvanectl jobs --dismiss: each journal taken off the list, or why not; the others are still tried.
int DismissJobs(const std::vector<std::string>& journals, std::ostream& out, std::ostream& err) {
  const Expected<std::string> folder = DefaultJournalFolder();
  if (!folder) {
    err << folder.error() << '\n';
    return kExitSomeFailed;
  }
  // One failure is enough to change the status, and later successes do not reset it: if the second
  // of three journals cannot be dismissed, the other two still are and the exit status is 1.
  int status = kExitAllSucceeded;
  for (const std::string& journal : journals) {
    const Expected<std::string> kept = DismissJournal(*folder, journal);
    if (kept) {
      out << journal << ": dismissed, kept as " << *kept << '\n';
    } else {
      err << kept.error() << '\n';
      status = kExitSomeFailed;
    }
  }
  out.flush();
  return out ? status : kExitSomeFailed;
}

// Takes a job from options to exit status. Whatever can be refused is refused with kExitUsage
// before the job's own exchanges start: first the report path, then the inputs, targets and
// journal. RunJob does the rest.
int Run(const CliOptions& options, std::ostream& out, std::ostream& err, const ConsoleFacts& console,
        const StopRequest* stop) {
  // Every connect of the job to this computer's own segment keeps to the rate, not only a scan's.
  protocol::ProcessNeighbourPacer().SetArpRequestsPerSecond(options.arpRate);
  std::optional<ReportFormat> reportFormat;
  if (!options.reportFile.empty()) {
    // Chosen up front so that an unusable report name is not discovered only after the terminals
    // have been changed.
    reportFormat = ChooseReportFormat(options.reportFile, options.reportFormat);
    if (!reportFormat) {
      err << "--report " << options.reportFile << ": give a .csv or .json file, or --report-format\n";
      return kExitUsage;
    }
    // The inputs the options name, before a scan sends anything; a resumed job's own are known once its
    // journal has been read, below.
    const std::string journal = options.resumeFile.empty() ? options.journalFile : options.resumeFile;
    if (const Expected<void> writable =
            CheckReportPath(options.reportFile, {options.targetsFile, journal, options.inputs.file, options.networkFile});
        !writable) {
      err << writable.error() << '\n';
      return kExitUsage;
    }
  }

  // RunJob and the callbacks it builds hold references into this object, so it has to outlive that
  // call.
  Job job;
  Expected<void> ready;
  if (options.resumeFile.empty()) {
    // A new job needs its ports before NewJob, which may already sweep the network. A resumed
    // job's ports are known only once its record has been read, so they are set further down.
    SetTerminalPorts(TerminalPorts{options.commandPort, options.messagePort});
    ready = NewJob(options, job, err, console, stop);
    // Created only when the job is complete, so a refused job leaves no journal behind, and before
    // RunJob, so the journal exists when the first exchange starts.
    if (ready) ready = StartJournal(options, job, err);
  } else {
    ready = ResumeJob(options, job);
  }
  if (!ready) {
    err << ready.error() << '\n';
    return kExitUsage;
  }
  // On a resume the input files are named in the journal, not in the options, so the check above
  // could not cover them. This second one keeps the report from overwriting a file the job reads.
  if (reportFormat && !options.resumeFile.empty()) {
    std::vector<std::string> inputs = TargetsFilesOf(job.record.targets);
    inputs.push_back(job.record.inputs.file);
    inputs.push_back(job.record.networkFile);
    if (const Expected<void> writable = CheckReportPath(options.reportFile, inputs); !writable) {
      err << writable.error() << '\n';
      return kExitUsage;
    }
  }
  // For a new job this sets the same ports again, as NewJob copied them into the record; for a
  // resumed one it is where they take effect.
  SetTerminalPorts(TerminalPorts{job.record.commandPort, job.record.messagePort});
  return RunJob(options, job, reportFormat, out, err, console, stop);
}

}  // namespace

// Prints what parsing produced, then sends the run to exactly one handler. An exception from any
// of them becomes a message and exit status 1 instead of ending the process.
int RunHalvanectl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const ConsoleFacts& console, const StopRequest* stop) {
  try {
    const ParsedCommandLine parsed = ParseCommandLine(args);
    out << parsed.out;
    err << parsed.err;
    // No options means that parsing already settled the outcome: 0 after help, 2 for a usage
    // error.
    if (!parsed.options) return parsed.exitCode;
    // Tested before listJobs, so when both are set the journals are dismissed and nothing is
    // listed.
    if (!parsed.options->dismissJournals.empty()) return DismissJobs(parsed.options->dismissJournals, out, err);
    if (parsed.options->listJobs) return ListJobs(out, err);
    // Card commands branch off before Run, so the request rate, report check and journal set up
    // there are not applied to them on this path.
    if (parsed.options->cards) return RunCards(*parsed.options, out, err, console, stop);
    return Run(*parsed.options, out, err, console, stop);
  } catch (const std::exception& error) {
    err << "halvanectl: " << error.what() << '\n';
    return kExitSomeFailed;
  }
}

}  // namespace cli
