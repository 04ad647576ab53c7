// Parsing of the command line with CLI11; options of the whole program may follow the subcommand.
#include "cli_options.h"

#include <CLI/CLI.hpp>

#include <sstream>

namespace cli {

#ifndef HALVANE_VERSION
// Turns the argument list into a CliOptions, or into the text to print and an exit status.
// ParseCommandLine declares options bound to its own local variables, lets CLI11 fill them, and
// then applies the rules that span several options. Most subcommands are paired with an Operation
// in a list searched after the parse; resume, commission, cards and jobs are handled by their own
// branches or fields. The locals are moved into the result only at the end, because the app refers
// to them throughout the parse.
#define HALVANE_VERSION "unknown"
#endif

namespace {

constexpr const char* kDescription =
    "halvanectl: every operation of the Halvane configuration tool, for one terminal or a whole building.\n"
    "Each subcommand performs exactly the exchange of its dialog button and reports the dialog's words.";

void AddTargetOptions(CLI::App& app, CliOptions& options) {
  const char* group = "Targets";
  app.add_option("--ip", options.ips, "a terminal's IPv4 address (repeatable)")->group(group);
  app.add_option("--targets", options.targetsFile,
                 "CSV list with a header row: ip, type, and for set-address area, building, unit, room, device number")
      ->group(group);
  // The scan subcommand's RANGE writes the same field, so the range arrives in one place whichever
  // way it is given.
  app.add_option("--scan", options.scanRange,
                 "verify every address of A.B.C.D/N or A.B.C.D-E.F.G.H; those that answer are the targets")
      ->group(group);
  app.add_flag("--allow-wide-scan", options.allowWideScan, "allow a scan wider than a /16")->group(group);
  app.add_option("--type", options.type, "device type, 1/2/3/6/7 or 室内分机/单元门口机/别墅机/保安机/围墙机")
      ->capture_default_str()
      ->group(group);
}

// The ranges checked here fail during the parse, so a value out of bounds ends the program's
// command line with status 2 and yields no options.
void AddRunOptions(CLI::App& app, CliOptions& options) {
  const char* group = "Running";
  // Accepts 1 to 1 << 20, that is 1048576. The 1024 threads in the help are not a limit of this
  // check.
  app.add_option("--jobs,-j", options.jobs,
                 "exchanges in flight (uploads and message-port operations: at most 1024 threads)")
      ->capture_default_str()
      ->check(CLI::Range(1, 1 << 20))
      ->group(group);
  // No default is captured here, since the help describes one that depends on the open-file limit
  // instead of a fixed number.
  app.add_option("--scan-jobs", options.scanJobs,
                 "probes in flight during a scan (default: as many as the open-file limit allows)")
      ->check(CLI::Range(1, 1 << 20))
      ->group(group);
  app.add_option("--probe-timeout", options.probeTimeoutSeconds,
                 "seconds one scan probe may take, connect and reply together (at most 3)")
      ->capture_default_str()
      ->check(CLI::Range(0.01, 3.0))
      ->group(group);
  app.add_option("--arp-rate", options.arpRate,
                 "address-resolution requests a second at most on this computer's own segment, whether the system "
                 "or the scan sends them")
      ->capture_default_str()
      ->check(CLI::Range(protocol::kMinArpRequestsPerSecond, protocol::kMaxArpRequestsPerSecond))
      ->group(group);
  app.add_flag("--system-arp", options.systemArp,
               "let the system resolve every address of a scan, even where halvanectl could ask for it itself "
               "(as root on Linux)")
      ->group(group);
  app.add_option("--command-port", options.commandPort, "the terminals' command port")
      ->capture_default_str()
      ->check(CLI::Range(1, 65535))
      ->group(group);
  app.add_option("--message-port", options.messagePort, "the terminals' message port")
      ->capture_default_str()
      ->check(CLI::Range(1, 65535))
      ->group(group);
  app.add_option("--canary", options.canary, "run this many terminals first and stop if any of them fails")
      ->group(group);
  app.add_option("--halt-after", options.haltAfter, "start no further exchange after this many failures")
      ->group(group);
  // Zero is an accepted value, so the number alone cannot tell whether the option was given;
  // waitBackGiven, set after the parse, records that.
  app.add_option("--wait-back", options.waitBackSeconds,
                 "then verify each terminal that succeeded until it answers again, for at most SECONDS")
      ->check(CLI::Range(0.0, 86400.0))
      ->group(group);
  app.add_option("--back-delay", options.backDelaySeconds, "seconds before the first of those verifications")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 3600.0))
      ->group(group);
  // By the help's formula, an exchange sending 2 MiB gets 10 + 2 * 32 = 74 seconds when the option
  // is absent.
  app.add_option("--exchange-timeout", options.exchangeTimeoutSeconds,
                 "SECONDS one exchange may take in all, however its bytes keep moving (default: 10 plus 32 per MiB sent)")
      ->check(CLI::Range(0.1, 86400.0))
      ->group(group);
}

void AddOutputOptions(CLI::App& app, CliOptions& options) {
  const char* group = "Output";
  app.add_flag("--json", options.json, "results as JSON on standard output")->group(group);
  app.add_option("--report", options.reportFile, "write the as-built record (CSV or JSON) to FILE")->group(group);
  app.add_option("--report-format", options.reportFormat, "csv or json (default: from the file's extension)")
      ->check(CLI::IsMember({"csv", "json"}))
      ->group(group);
  app.add_option("--journal", options.journalFile,
                 "record each finished terminal in FILE (default: a new file in the journal folder, printed)")
      ->group(group);
  // The flag is negative and the field positive, so a callback clears it instead of a plain
  // binding. The callback holds options by reference and runs within the parse.
  app.add_flag("--no-progress", [&options](std::int64_t) { options.progress = false; },
               "no progress display, even on a terminal")
      ->group(group);
}

// The parts of the address text, their defaults shown: what set-address writes, and commission's step of it.
void AddAddressOptions(CLI::App& command, AddressParts& address) {
  // The defaults shown in the help are the values the fields hold now. Both set-address and
  // commission bind the same AddressParts, which is harmless as only one of them can run.
  command.add_option("--area", address.area, "区")->capture_default_str();
  command.add_option("--building", address.building, "栋")->capture_default_str();
  command.add_option("--unit", address.unit, "单元")->capture_default_str();
  command.add_option("--room", address.room, "房号")->capture_default_str();
  command.add_option("--device-number", address.deviceNumber, "设备编号")->capture_default_str();
}

// Whose the door values are: those door set writes, every one required; or a commission's, for the rows of
// its targets that give none of their own.
enum class DoorValues { Written, RowDefaults };

// The suffix changes the help alone: RowDefaults turns "开锁延时 (1-150)" into "开锁延时 for rows without
// their own (1-150)". The ranges named there are not checked here; the values are kept as given.
void AddDoorOptions(CLI::App& command, InputTexts& inputs, DoorValues whose) {
  const std::string rows = whose == DoorValues::RowDefaults ? " for rows without their own" : "";
  for (CLI::Option* option :
       {command.add_option("--unlock-level", inputs.unlockLevel, "开锁电平" + rows + ": 0 低电平 or 1 高电平"),
        command.add_option("--unlock-delay", inputs.unlockDelay, "开锁延时" + rows + " (1-150)"),
        command.add_option("--sensor-mode", inputs.sensorMode, "门磁控制" + rows + ": 0 禁用 or 1 启用"),
        command.add_option("--sensor-delay", inputs.sensorDelay, "门磁延时" + rows + " (1-99)")}) {
    // Written makes all four mandatory, so door set cannot write a partial set; RowDefaults leaves
    // each optional.
    option->required(whose == DoorValues::Written);
  }
}

}  // namespace

// The first element of args must be the program's name: CLI11 skips it as argv[0], so a list that
// starts with the subcommand would lose it. Parse failures, and requests for help or the version,
// come back as text and a status with no options set.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CliOptions options;
  CLI::App app(kDescription, "halvanectl");
  app.fallthrough();  // inherited by the subcommands: global options may follow them
  // One subcommand exactly. The code after the parse depends on it: its branches do not expect two
  // commands at once.
  app.require_subcommand(1);
  // A path such as /srv/image.dd is a file, not a Windows-style option, on every platform.
  app.allow_windows_style_options(false);
  // The two literals are joined by the preprocessor's output rules for adjacent strings, so
  // HALVANE_VERSION must be defined as a quoted string.
  app.set_version_flag("--version", "halvanectl " HALVANE_VERSION);
  AddTargetOptions(app, options);
  AddRunOptions(app, options);
  AddOutputOptions(app, options);

  // One row for each operation that takes no options of its own. A further one of that kind needs
  // only a row here, as the loop below both declares it and pairs it with its operation.
  struct Simple {
    const char* name;
    Operation operation;
    const char* help;
  };
  const Simple simple[] = {
      {"verify", Operation::Verify, "设备验证: check that each terminal answers"},
      {"sync-time", Operation::SyncTime, "时间同步: set each terminal's clock to this PC's local time"},
      {"enable-ftp", Operation::EnableFtp, "启用FTP: switch on each terminal's FTP service"},
      {"reset", Operation::Reset, "设备复位: reset each terminal"},
      {"reboot", Operation::Reboot, "设备重启: reboot each terminal"},
      {"unlock", Operation::Unlock, "一键开锁: open the door"},
  };
  // Remembers which subcommand stands for which operation; after the parse the one that ran is
  // looked up here. A subcommand declared but not added leaves options.operation at its default.
  std::vector<std::pair<CLI::App*, Operation>> chosen;
  for (const Simple& entry : simple) chosen.emplace_back(app.add_subcommand(entry.name, entry.help), entry.operation);

  CLI::App* setAddress = app.add_subcommand("set-address", "设置房号: write each terminal's address text");
  AddAddressOptions(*setAddress, options.address);
  chosen.emplace_back(setAddress, Operation::SetAddress);

  // Both upgrade commands put their FILE in inputs.file, since each run sends a single file.
  CLI::App* software = app.add_subcommand("upgrade-software", "升级软件: send a software image (.dd)");
  software->add_option("FILE", options.inputs.file, "the software image")->required();
  chosen.emplace_back(software, Operation::UpgradeSoftware);
  CLI::App* network = app.add_subcommand("upgrade-network", "升级网络: send a network table (.dat, .xml)");
  network->add_option("FILE", options.inputs.file, "the network configuration table")->required();
  chosen.emplace_back(network, Operation::UpgradeNetwork);

  CLI::App* door = app.add_subcommand("door", "门禁控制: door-access parameters");
  door->require_subcommand(1);
  // The pair holds the inner command, get or set, and not door itself, whose parsed state would
  // not tell the two apart.
  chosen.emplace_back(door->add_subcommand("get", "获取配置: read the door parameters"), Operation::DoorGet);
  CLI::App* doorSet = door->add_subcommand("set", "修改配置: write the door parameters");
  AddDoorOptions(*doorSet, options.inputs, DoorValues::Written);
  chosen.emplace_back(doorSet, Operation::DoorSet);

  CLI::App* addCard = app.add_subcommand("add-card", "添加卡: add an access card");
  addCard->add_option("N", options.inputs.cardNumber, "the card number")->required();
  chosen.emplace_back(addCard, Operation::AddCard);
  CLI::App* deleteCard = app.add_subcommand("delete-card", "删除卡: delete an access card");
  deleteCard->add_option("N", options.inputs.cardNumber, "the card number")->required();
  chosen.emplace_back(deleteCard, Operation::DeleteCard);

  CLI::App* scan = app.add_subcommand("scan", "list the terminals that answer in a range");
  // Not marked as required, because --scan may supply the range instead.
  scan->add_option("RANGE", options.scanRange, "A.B.C.D/N or A.B.C.D-E.F.G.H (or give --scan)");
  chosen.emplace_back(scan, Operation::Scan);

  // Holds the raw step list until ParseSteps reads it. It must be declared in this scope, as the
  // option writes to it during the parse.
  std::string steps;
  CLI::App* commission = app.add_subcommand(
      "commission", "commission each terminal: the chosen steps in their fixed order, a failed step ending its plan");
  commission
      ->add_option("--steps", steps,
                   "comma-separated, run in this order whatever the order given: verify, set-address, sync-time, door, "
                   "ftp, network, software (then wait-back); or all")
      ->required();
  // A commission may send both files in one run, so the network table has its own field here while
  // the software image uses inputs.file.
  commission->add_option("--software", options.inputs.file, "the software image (.dd) of the software step");
  commission->add_option("--network", options.networkFile, "the network table (.dat, .xml) of the network step");
  AddAddressOptions(*commission, options.address);
  AddDoorOptions(*commission, options.inputs, DoorValues::RowDefaults);

  // Kept apart from options and moved in only when a cards command ran, so that options.cards
  // being set means exactly that.
  CardsOptions cardsOptions;
  const CardsCommand cards = AddCardsCommand(app, cardsOptions);

  CLI::App* resume = app.add_subcommand("resume", "run the job of a journal again: its terminals not yet done");
  resume->add_option("JOURNAL", options.resumeFile, "the journal of the job")->required();
  resume->add_flag("--resend-in-doubt", options.resendInDoubt,
                   "send again a reboot, reset or unlock that was in flight when the earlier run ended (it may "
                   "have been done: by default it is left in doubt)");
  CLI::App* jobs = app.add_subcommand(
      "jobs", "list the unfinished jobs of the journal folder, running ones marked (or --dismiss some of them)");
  jobs->add_option("--dismiss", options.dismissJournals,
                   "give up on these jobs: each journal leaves the list, moved whole into the journal folder's "
                   "dismissed subfolder (never one a running job holds)")
      ->type_name("JOURNAL");

  ParsedCommandLine parsed;
  std::vector<const char*> argv;
  // The pointers borrow the strings in args, which stay unchanged for the whole call.
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    std::ostringstream out;
    std::ostringstream err;
    // CLI11 reports --help and --version through the same exception, with code 0 and their text on
    // out. Its other codes are folded into 2: a missing required option, 106 in CLI11, exits with
    // 2.
    const int code = app.exit(error, out, err);
    parsed.out = out.str();
    parsed.err = err.str();
    parsed.exitCode = code == 0 ? 0 : 2;
    return parsed;
  }
  // Matches at most one entry, as a single subcommand runs.
  for (const auto& [command, operation] : chosen) {
    if (command->parsed()) options.operation = operation;
  }
  if (resume->parsed()) {
    // The journal holds the job: only how to run it and where the results go may be given.
    for (const char* name : {"--ip", "--targets", "--scan", "--type", "--command-port", "--message-port", "--canary",
                             "--halt-after", "--wait-back", "--back-delay", "--journal"}) {
      // Counts what was typed, so the default of --type or a port does not trip it. The names are
      // tried in list order: with both --scan and --ip given, the message names --ip.
      if (app.count(name) > 0) {
        parsed.err = std::string("resume: ") + name +
                     " comes from the journal; give only --jobs, --exchange-timeout and the output options\n";
        parsed.exitCode = 2;
        return parsed;
      }
    }
  }
  if (commission->parsed()) {
    // An unknown or empty list of steps is a matter for ParseSteps; its error becomes a usage
    // error like those of the parse.
    const protocol::Expected<Plan> plan = ParseSteps(steps);
    if (!plan) {
      parsed.err = "commission: " + plan.error() + "\n";
      parsed.exitCode = 2;
      return parsed;
    }
    options.plan = *plan;
  }
  if (cards.Parsed()) {
    // Must come before the check, which reads the action to choose its rules; left unset, it would
    // judge show and forget as a sync.
    cardsOptions.action = cards.Action();
    // The sum is formed before the comparison, so one --ip or one --scan is enough to count as
    // other targets.
    const std::string wrong =
        CheckCardsOptions(cardsOptions, app.count("--targets") > 0, app.count("--ip") + app.count("--scan") > 0);
    if (!wrong.empty()) {
      parsed.err = wrong + "\n";
      parsed.exitCode = 2;
      return parsed;
    }
    options.cards = std::move(cardsOptions);
  }
  // The jobs field has a value even when the option is absent, so the count is what tells a chosen
  // number from the default.
  options.jobsGiven = app.count("--jobs") > 0;
  options.waitBackGiven = app.count("--wait-back") > 0;
  options.listJobs = jobs->parsed();
  // Last, since options is left in a moved-from state and must not be read after this.
  parsed.options = std::move(options);
  return parsed;
}

}  // namespace cli
