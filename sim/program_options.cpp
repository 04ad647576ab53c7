// The halvane-sim command line: CLI11 finds the options (--name value or --name=value) and this file reads
// their values; fault options are resolved after all options are read, so --delay-ms and friends apply
// whatever their place on the line.
#include "program_options.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "command_header.h"
#include "halvane_version.h"
#include "host_address.h"
#include "message_text.h"
#include "sim_names.h"
#include "utf_text.h"

using protocol::CMD_SET_DOOR_PARAMS;
using protocol::CMD_SYNC_TIME;
using protocol::CMD_VERIFY;
using protocol::Expected;
using protocol::Failure;

namespace sim {
namespace {

// One --fault, --fault-command or --fault-message as written; resolved into a plan once every option is read.
struct FaultOption {
  // Parse casts an index of its faultOptions array to this type, so the order here must stay the
  // order there: 0 is --fault, 1 --fault-command, 2 --fault-message.
  enum class Target { Both, Command, Message } target;
  std::optional<std::uint32_t> code;  // nothing: the per-run plan
  std::string text;                   // MODE[:N]
};

// The values of --delay-ms, --short-bytes and --status. Nothing means the option was not given,
// which differs from a given 0: only then does ParseFault use the mode's own default.
struct Defaults {
  std::optional<int> delayMs;
  std::optional<std::size_t> shortBytes;
  std::optional<std::uint32_t> status;
};

std::optional<unsigned long long> ParseUnsigned(const std::string& text, unsigned long long max) {
  // strtoull would accept "-1" and wrap it to a huge value, so a text starting with a sign is
  // refused first.
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  // strtoull reports an overflow only through errno and leaves it alone on success, so an old
  // value must be cleared.
  errno = 0;
  char* end = nullptr;
  // Base 0 reads "0x10" as 16 and, by the leading zero, "010" as 8; a character left over after
  // the digits fails the check below.
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0' || value > max) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> ParseCommandCode(const std::string& text) {
  // Names are tried first and must match exactly. The loop relies on the command codes being
  // consecutive from CMD_VERIFY to CMD_SET_DOOR_PARAMS.
  for (std::uint32_t code = CMD_VERIFY; code <= CMD_SET_DOOR_PARAMS; ++code) {
    if (text == CommandName(code)) return code;
  }
  // Any 32-bit number passes here; ReadFaultOption checks whether it is a command.
  const auto value = ParseUnsigned(text, 0xFFFFFFFFull);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// MODE[:N] into a plan; the number means what the mode needs (status, bytes or milliseconds).
Expected<FaultPlan> ParseFault(const std::string& text, const Defaults& defaults) {
  const std::size_t colon = text.find(':');
  // "delay:50" gives the name "delay" and the number 50; without a colon the whole text is the
  // name. "delay:" is refused, because ParseUnsigned takes no empty text.
  const std::string name = text.substr(0, colon);
  std::optional<unsigned long long> number;
  if (colon != std::string::npos) {
    number = ParseUnsigned(text.substr(colon + 1), 0xFFFFFFFFull);
    if (!number) {
      return Failure{"'" + text + "': the number after ':' is not a non-negative integer"};
    }
  }
  FaultPlan plan;
  // This mode has a field of its own instead of a Fault value, so it is handled before the name
  // lookup. Without a number the count is 0, and the defaults below do not apply to it.
  if (name == "close-mid-payload") {
    plan.closeAfterPayloadBytes = static_cast<std::int64_t>(number.value_or(0));
    return plan;
  }
  const std::optional<Fault> fault = FaultFromName(name);
  if (!fault) {
    return Failure{"unknown fault mode '" + name + "' (see --help)"};
  }
  plan.fault = *fault;
  plan.status = defaults.status.value_or(0);
  // Filled in for every mode, though only short-reply and extra-bytes take their number from here.
  plan.shortBytes = defaults.shortBytes.value_or(plan.fault == Fault::ExtraBytes ? 4 : 2);
  int delay = 0;
  switch (plan.fault) {
    case Fault::Delay: delay = 3500; break;
    case Fault::Trickle: delay = 100; break;
    case Fault::ReplyInPieces: delay = 200; break;
    default: break;
  }
  // The number after the colon wins over --delay-ms, which wins over the mode's own value: "delay"
  // alone gives 3500, with --delay-ms 200 it gives 200, and "delay:50" gives 50 either way.
  plan.delayMs = defaults.delayMs.value_or(delay);
  if (number) {
    switch (plan.fault) {
      case Fault::BadStatus: plan.status = static_cast<std::uint32_t>(*number); break;
      case Fault::ShortReply:
      case Fault::ExtraBytes: plan.shortBytes = static_cast<std::size_t>(*number); break;
      case Fault::Delay:
      case Fault::Trickle:
      case Fault::ReplyInPieces:
        // The same bound as for --delay-ms; it also keeps the cast to int in range.
        if (*number > 600000) {
          return Failure{"'" + text + "': at most 600000 ms"};
        }
        plan.delayMs = static_cast<int>(*number);
        break;
      default:
        // A number on a mode that has no use for one, such as "silent:3", is an error rather than
        // ignored.
        return Failure{"'" + text + "': fault mode '" + name + "' takes no number"};
    }
  }
  return plan;
}

// "--fault-command 0x10000002=bad-status:2" or "--fault-command silent"; --fault takes no code.
Expected<FaultOption> ReadFaultOption(FaultOption::Target target, const std::string& value) {
  FaultOption option{target, std::nullopt, value};
  const std::size_t equals = value.find('=');
  // For --fault an '=' is not split off: it stays in the text and reaches ParseFault as part of
  // the mode.
  if (target == FaultOption::Target::Both || equals == std::string::npos) return option;
  const std::string codeText = value.substr(0, equals);
  option.text = value.substr(equals + 1);
  if (option.target == FaultOption::Target::Command) {
    // A command may be given by name or number, a message type by number only. A failed reading
    // leaves the code empty in both cases, so one check below serves both.
    option.code = ParseCommandCode(codeText);
  } else if (const auto type = ParseUnsigned(codeText, 0xFFFFFFFFull)) {
    option.code = static_cast<std::uint32_t>(*type);
  }
  if (!option.code) return Failure{"'" + codeText + "' is no command code or message type"};
  // ParseCommandCode lets any 32-bit number through, so a number that names no command is stopped
  // here.
  if (option.target == FaultOption::Target::Command && CommandName(*option.code) == nullptr) {
    return Failure{"'" + codeText + "' is no command of the command port (0x10000000 to 0x10000009)"};
  }
  if (option.target == FaultOption::Target::Message && *option.code != kUnlockType && *option.code != kAddCardType &&
      *option.code != kDeleteCardType) {
    return Failure{"'" + codeText + "' is no message type of the message port (1101, 1201, 1203)"};
  }
  return option;
}

// Resolves one option and stores its plan. A target of Both passes both tests below and sets the
// general plan of each port. Without a code the general plan is replaced; with one, the entry for
// that code is. Either way the last call wins, so the caller must keep the order of the command
// line. A bad plan returns before anything is stored.
Expected<void> ApplyFaultOption(const FaultOption& option, const Defaults& defaults, TerminalOptions& terminal) {
  const Expected<FaultPlan> plan = ParseFault(option.text, defaults);
  if (!plan) return Failure{plan.error()};
  if (option.target != FaultOption::Target::Message) {
    if (option.code) {
      terminal.commandFaults[*option.code] = *plan;
    } else {
      terminal.commandFault = *plan;
    }
  }
  if (option.target != FaultOption::Target::Command) {
    if (option.code) {
      terminal.messageFaults[*option.code] = *plan;
    } else {
      terminal.messageFault = *plan;
    }
  }
  return {};
}

// The options that take a value, bound as text: their own parsers below give the messages of this program.
struct OptionTexts {
  // Whether an option was given is asked of CLI11 by count, not read from an empty text.
  std::string host, hosts, hostsFile, commandPort, messagePort, delayMs, shortBytes, status, faultFraction;
  std::string maxConnections, requestDeadlineMs;
};

// The host list of a --hosts-file.
Expected<std::string> ReadHostsFile(const std::string& path) {
  // Binary mode leaves carriage returns in the text on every platform; HostListOfFile trims them.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  if (!file || !(text << file.rdbuf())) return Failure{"cannot read the hosts file '" + path + "'"};
  const Expected<std::string> list = HostListOfFile(text.str());
  if (!list) return Failure{list.error() + ": '" + path + "'"};
  return list;
}

// "option --x needs a value" from CLI11's "--x: 1 required TEXT missing".
std::string MissingValueError(const CLI::ArgumentMismatch& error) {
  // The option's name is what stands before the first colon: "--host: 1 required TEXT missing"
  // gives "--host".
  const std::string what = error.what();
  return "option " + what.substr(0, what.find(':')) + " needs a value";
}

// Reads the line in stages: CLI11 binds the values as text, then ports, fault texts, numbers and
// hosts are read, and the faults are resolved last because they need the numbers. The first
// problem ends it with its message. --help and --version are plain flags here, so the other
// options are still checked and the caller looks at the flags afterwards.
Expected<ProgramOptions> Parse(const std::vector<std::string>& args) {
  CLI::App app("halvane-sim", "halvane-sim");
  // Called without a name, this removes CLI11's built-in help flag, which would leave parse by an
  // exception; -h and --help are added below as an ordinary flag.
  app.set_help_flag();  // UsageText() is the help
  app.allow_windows_style_options(false);
  // Options copy these defaults when they are added, so this must come before the add_option
  // calls.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // the last one given counts
  ProgramOptions options;
  OptionTexts texts;
  app.add_flag("-h,--help", options.help);
  app.add_flag("--version", options.version);
  app.add_option("--host", texts.host);
  app.add_option("--hosts", texts.hosts);
  app.add_option("--hosts-file", texts.hostsFile);
  app.add_flag("--on-interfaces", options.fleet.onInterfaces);
  app.add_option("--command-port", texts.commandPort);
  app.add_option("--message-port", texts.messagePort);
  // No variable is bound to these three: their values are fetched from results() below, where
  // their order across all three can be followed.
  CLI::Option* faultOptions[] = {app.add_option("--fault"), app.add_option("--fault-command"),
                                 app.add_option("--fault-message")};
  // Each use takes one value and all are kept; under the TakeLast default a repeated fault option
  // would lose all but its last value.
  for (CLI::Option* option : faultOptions) option->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  std::vector<std::string> refusedCards;
  app.add_option("--refuse-card", refusedCards)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--delay-ms", texts.delayMs);
  app.add_option("--short-bytes", texts.shortBytes);
  app.add_option("--status", texts.status);
  app.add_option("--fault-fraction", texts.faultFraction);
  app.add_option("--log", options.logPath);
  bool discardUploads = false;  // the default; kept for the scripts that say it
  bool keepUploads = false;
  bool commandPortOnly = false;
  app.add_flag("--discard-uploads", discardUploads);
  app.add_flag("--keep-uploads", keepUploads);
  app.add_flag("--command-port-only", commandPortOnly);
  app.add_option("--max-connections", texts.maxConnections);
  app.add_option("--request-deadline-ms", texts.requestDeadlineMs);

  // The first entry stands for the program name, which parse does not read as an option. The
  // pointers refer to the strings of args, which outlive the call.
  std::vector<const char*> argv{"halvane-sim"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  // ExtrasError and ArgumentMismatch derive from ParseError, so their handlers must stand before
  // the general one to be reached.
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ExtrasError&) {
    // The exception means that something was left over, so front() has an element. A stray word
    // without dashes is reported this way too.
    return Failure{"unknown option '" + app.remaining().front() + "'"};
  } catch (const CLI::ArgumentMismatch& error) {
    return Failure{MissingValueError(error)};
  } catch (const CLI::ParseError& error) {
    return Failure{error.what()};
  }

  // Ties an option's name to its text and to the field it fills; the references let the loop write
  // straight into options.
  struct PortOption {
    const char* name;
    const std::string& text;
    std::uint16_t& port;
  };
  for (const PortOption& given : {PortOption{"--command-port", texts.commandPort, options.fleet.commandPort},
                                  PortOption{"--message-port", texts.messagePort, options.fleet.messagePort}}) {
    // A port that was not given keeps the default of the fleet's options.
    if (app.count(given.name) == 0) continue;
    const auto port = ParseUnsigned(given.text, 65535);
    if (!port) return Failure{"'" + given.text + "' is no port number (0 to 65535) for " + given.name};
    given.port = static_cast<std::uint16_t>(*port);
  }
  // Fault options in the order given: a later one overrides an earlier one of the same target.
  std::vector<FaultOption> faults;
  // parse_order names an option once per use, while results() holds all values of that option
  // together, so this counts the values already taken of each kind. For "--fault silent
  // --fault-command delay --fault none" the loop takes value 0 of --fault, value 0 of
  // --fault-command, then value 1 of --fault.
  std::size_t taken[3] = {0, 0, 0};
  for (const CLI::Option* given : app.parse_order()) {
    for (std::size_t kind = 0; kind < 3; ++kind) {
      if (given != faultOptions[kind]) continue;
      const Expected<FaultOption> fault =
          ReadFaultOption(static_cast<FaultOption::Target>(kind), given->results().at(taken[kind]++));
      if (!fault) return Failure{fault.error()};
      faults.push_back(*fault);
    }
  }
  Defaults defaults;
  // Reads an option's value, when it was given, as a number up to max.
  const auto readNumber = [&app](const char* name, const std::string& text, unsigned long long max,
                                 auto store) -> Expected<void> {
    // An option not given succeeds without calling store, so its default stays untouched.
    if (app.count(name) == 0) return {};
    const auto value = ParseUnsigned(text, max);
    if (!value) return Failure{"'" + text + "' is no valid number for " + name};
    store(*value);
    return {};
  };
  // All four readings run while the list is built, before the loop starts; the loop then reports
  // the first failure in this order, not in that of the command line.
  for (const Expected<void>& read : {
           readNumber("--delay-ms", texts.delayMs, 600000ull,
                      [&](unsigned long long value) { defaults.delayMs = static_cast<int>(value); }),
           readNumber("--short-bytes", texts.shortBytes, 0xFFFFFFFFull,
                      [&](unsigned long long value) { defaults.shortBytes = static_cast<std::size_t>(value); }),
           readNumber("--status", texts.status, 0xFFFFFFFFull,
                      [&](unsigned long long value) { defaults.status = static_cast<std::uint32_t>(value); }),
           readNumber("--request-deadline-ms", texts.requestDeadlineMs, 3600000ull,
                      [&](unsigned long long value) {
                        // The bound of 3600000 fits an int; 0 is accepted and means no deadline.
                        options.fleet.terminal.requestDeadlineMs = static_cast<int>(value);
                      })}) {
    if (!read) return Failure{read.error()};
  }
  if (app.count("--max-connections") > 0) {
    const auto connections = ParseUnsigned(texts.maxConnections, 1000000ull);
    // Unlike the numbers above, 0 is refused here. The main program may still lower the value to
    // what the open-file limit leaves.
    if (!connections || *connections == 0) {
      return Failure{"'" + texts.maxConnections + "' is no valid number for --max-connections"};
    }
    options.fleet.maxConnections = static_cast<std::size_t>(*connections);
  }
  const bool fractionGiven = app.count("--fault-fraction") > 0;
  if (fractionGiven) {
    const std::string& text = texts.faultFraction;
    char* end = nullptr;
    const double fraction = std::strtod(text.c_str(), &end);
    // Written as a negated range test because strtod also reads "nan": each comparison with it is
    // false, so it is refused, while a test for below 0 or above 1 would let it pass.
    if (text.empty() || end == nullptr || *end != '\0' || !(fraction >= 0.0 && fraction <= 1.0)) {
      return Failure{"'" + text + "' is no fraction from 0 to 1 for --fault-fraction"};
    }
    options.fleet.faultFraction = fraction;
  }
  options.fleet.messagePortOpen = !commandPortOnly;

  const bool host = app.count("--host") > 0;
  const bool hosts = app.count("--hosts") > 0;
  const bool hostsFile = app.count("--hosts-file") > 0;
  // The bools add up as integers, so any two of the three make more than 1.
  if (host + hosts + hostsFile > 1) return Failure{"--host, --hosts and --hosts-file exclude each other"};
  // With --hosts-file this is only a placeholder, replaced just below by the file's list.
  options.fleet.hosts = hosts ? texts.hosts : host ? texts.host : "127.0.0.1";
  if (hostsFile) {
    const Expected<std::string> list = ReadHostsFile(texts.hostsFile);
    if (!list) return Failure{list.error()};
    options.fleet.hosts = *list;
    // Kept so that the ready line can name the file instead of its addresses.
    options.hostsFile = texts.hostsFile;
  }
  // Needs the final hosts and the --on-interfaces flag, so it follows both. It checks the list
  // before anything is opened; only the count is kept, from which the main program works out how
  // many file handles to reserve.
  const Expected<std::vector<std::string>> hostList = ExpandFleetHosts(options.fleet);
  if (!hostList) return Failure{hostList.error()};
  options.terminals = hostList->size();
  // A share of the terminals means nothing without a fault to give them; refused cards count as
  // one.
  if (fractionGiven && faults.empty() && refusedCards.empty()) {
    return Failure{"--fault-fraction needs a --fault… option"};
  }
  // Resolved only now that defaults is complete, in the order given, so that a later option
  // replaces an earlier one with the same target and code.
  for (const FaultOption& option : faults) {
    const Expected<void> applied = ApplyFaultOption(option, defaults, options.fleet.terminal);
    if (!applied) return Failure{applied.error()};
  }
  // A refused card is a fault of the terminals like the others: the same chosen share takes it.
  for (const std::string& card : refusedCards) {
    const std::optional<std::u16string> number = protocol::Utf8ToUtf16(card);
    // The number is kept as UTF-16, the form in which messages carry it; a text that cannot be
    // converted or is empty is refused.
    if (!number || number->empty()) return Failure{"'" + card + "' is no card number for --refuse-card"};
    options.fleet.terminal.refusedCards.insert(*number);
  }
  options.faultsGiven = !faults.empty() || !refusedCards.empty();
  // --keep-uploads alone decides: given together with --discard-uploads, the uploads are kept.
  options.fleet.terminal.discardUploads = !keepUploads;
  options.fleet.keepExchanges = false;
  return options;
}

// Writes a plan in the MODE:N form that ParseFault reads, with the number in effect even when it
// came from a default: a plain "delay" is shown as "delay:3500". The cases must follow those of
// ParseFault, or a mode's number goes unmentioned.
std::string DescribePlan(const FaultPlan& plan) {
  std::string text = FaultName(plan.fault);
  switch (plan.fault) {
    case Fault::BadStatus: text += ":" + std::to_string(plan.status); break;
    case Fault::ShortReply:
    case Fault::ExtraBytes: text += ":" + std::to_string(plan.shortBytes); break;
    case Fault::Delay:
    case Fault::Trickle:
    case Fault::ReplyInPieces: text += ":" + std::to_string(plan.delayMs); break;
    default: break;
  }
  // 0 is a real setting, a close after no payload bytes, so only a negative value counts as not
  // set.
  if (plan.closeAfterPayloadBytes >= 0) text += " close-mid-payload:" + std::to_string(plan.closeAfterPayloadBytes);
  return text;
}

}  // namespace

Expected<ProgramOptions> ParseProgramOptions(const std::vector<std::string>& args) { return Parse(args); }

// Names the general plan of each port first, even when it holds no fault, then the plans for
// single commands and message types, then the refused cards. Commands are shown in hex and message
// types in decimal, as the help text writes them.
std::string DescribeFaults(const TerminalOptions& options) {
  std::string text = "command " + DescribePlan(options.commandFault) + "; message " + DescribePlan(options.messageFault);
  for (const auto& [code, plan] : options.commandFaults) text += "; command " + HexCode(code) + " " + DescribePlan(plan);
  for (const auto& [type, plan] : options.messageFaults) {
    text += "; message " + std::to_string(type) + " " + DescribePlan(plan);
  }
  for (const std::u16string& card : options.refusedCards) text += "; refuse card " + protocol::Utf16ToUtf8(card);
  return text;
}

std::string UsageText() {
  // The raw string is printed exactly as it stands, line breaks included. The defaults named in
  // it, such as 3500, 100 and 200 ms or 2 and 4 bytes, repeat the values in ParseFault and must be
  // changed together with them.
  return R"(Usage: halvane-sim [options]
A simulated terminal (or a fleet of them) on loopback: the command port and the message port.
With --on-interfaces also on the addresses of this network namespace's interfaces.

  --host ADDRESS            loopback address to listen on (default 127.0.0.1)
  --hosts LIST              a fleet: one terminal on every address of the list, the same ports
                            on each; the list is addresses and ranges FIRST-LAST (both ends
                            included) separated by commas, e.g. 127.0.1.1-127.0.4.232,127.0.9.1
  --hosts-file FILE         a fleet on the addresses of FILE: one address or range per line;
                            blank lines and lines starting with # are skipped
  --on-interfaces           also listen on addresses assigned to an interface of this network
                            namespace, not only on loopback (Linux; for a terminal namespace
                            on a veth link); any other address is still refused
  --command-port PORT       command port (default 34918; 0 picks a free one)
  --message-port PORT       message port (default 34945; 0 picks a free one)
  --fault MODE[:N]          fault of every exchange on both ports
  --fault-command [CODE=]MODE[:N]
                            fault of every command, or of one command (0x10000002 or
                            CMD_SYNC_TIME); may be repeated
  --fault-message [TYPE=]MODE[:N]
                            fault of every message, or of one type (1101, 1201, 1203)
  --refuse-card NUMBER      answer the add of this card without the success marker (as
                            no-marker does) and do not add it; may be repeated
  --delay-ms MS             delay of delay, trickle and reply-in-pieces (default 3500, 100, 200)
  --short-bytes N           bytes of short-reply (default 2) and extra-bytes (default 4)
  --status N                status word of bad-status (default 0)
  --fault-fraction F        give the faults only to this share (0 to 1) of the terminals,
                            chosen evenly (0.1: the 10th, 20th, ... address); the chosen
                            addresses are printed before the ready line
  --log FILE                exchange log, one JSON line per exchange (default: standard output)
  --command-port-only       no message port: one listener per terminal, for command-port
                            benchmarks of fleets larger than half the open-file limit
  --keep-uploads            keep the bytes of uploaded files (default: only their size and CRC-32)
  --discard-uploads         keep only size and CRC-32 of uploaded files (the default)
  --max-connections N       connections open at once on all terminals (default 16384, at most what
                            the open-file limit leaves); beyond, new ones wait in the backlog
  --request-deadline-ms MS  a request not whole this long after its connection came is dropped
                            (default 60000; 0: no deadline)
  --version                 the version of this program
  -h, --help                this text

Fault modes (N: the number the mode takes):
  none, refuse, silent, close-after-header, bad-status[:STATUS], reply-in-pieces[:MS],
  short-reply[:BYTES], trickle[:MS], read-nothing, no-marker, delay[:MS], extra-bytes[:BYTES],
  close-mid-payload[:BYTES] (reset the connection after that many payload bytes)

Runs until Ctrl+C or SIGTERM. Exit status: 0 after a clean stop, 1 when it cannot listen, 2 on bad options.
)";
}

// The literals are joined by the compiler, so HALVANE_VERSION must be a macro that expands to a
// string literal.
std::string VersionText() { return "halvane-sim " HALVANE_VERSION "\n"; }

}  // namespace sim
