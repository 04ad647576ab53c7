// Hand-written option parsing: --name value or --name=value; fault specs are resolved after all options
// are read, so --delay-ms and friends apply whatever their place on the line.
#include "program_options.h"

#include <cerrno>
#include <cstdlib>

#include "command_header.h"
#include "host_address.h"
#include "sim_names.h"

namespace sim {
namespace {

// One --fault, --fault-command or --fault-message as written; resolved into a plan once every option is read.
struct FaultOption {
  enum class Target { Both, Command, Message } target;
  std::optional<std::uint32_t> code;  // nothing: the per-run plan
  std::string text;                   // MODE[:N]
};

struct Defaults {
  std::optional<int> delayMs;
  std::optional<std::size_t> shortBytes;
  std::optional<std::uint32_t> status;
};

std::optional<unsigned long long> ParseUnsigned(const std::string& text, unsigned long long max) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0' || value > max) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> ParseCommandCode(const std::string& text) {
  for (std::uint32_t code = CMD_VERIFY; code <= CMD_SET_DOOR_PARAMS; ++code) {
    if (text == CommandName(code)) return code;
  }
  const auto value = ParseUnsigned(text, 0xFFFFFFFFull);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// MODE[:N] into a plan; the number means what the mode needs (status, bytes or milliseconds).
std::optional<FaultPlan> ParseFault(const std::string& text, const Defaults& defaults, std::string& error) {
  const std::size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  std::optional<unsigned long long> number;
  if (colon != std::string::npos) {
    number = ParseUnsigned(text.substr(colon + 1), 0xFFFFFFFFull);
    if (!number) {
      error = "'" + text + "': the number after ':' is not a non-negative integer";
      return std::nullopt;
    }
  }
  FaultPlan plan;
  if (name == "close-mid-payload") {
    plan.closeAfterPayloadBytes = static_cast<std::int64_t>(number.value_or(0));
    return plan;
  }
  const std::optional<Fault> fault = FaultFromName(name);
  if (!fault) {
    error = "unknown fault mode '" + name + "' (see --help)";
    return std::nullopt;
  }
  plan.fault = *fault;
  plan.status = defaults.status.value_or(0);
  plan.shortBytes = defaults.shortBytes.value_or(plan.fault == Fault::ExtraBytes ? 4 : 2);
  int delay = 0;
  switch (plan.fault) {
    case Fault::Delay: delay = 3500; break;
    case Fault::Trickle: delay = 100; break;
    case Fault::ReplyInPieces: delay = 200; break;
    default: break;
  }
  plan.delayMs = defaults.delayMs.value_or(delay);
  if (number) {
    switch (plan.fault) {
      case Fault::BadStatus: plan.status = static_cast<std::uint32_t>(*number); break;
      case Fault::ShortReply:
      case Fault::ExtraBytes: plan.shortBytes = static_cast<std::size_t>(*number); break;
      case Fault::Delay:
      case Fault::Trickle:
      case Fault::ReplyInPieces:
        if (*number > 600000) {
          error = "'" + text + "': at most 600000 ms";
          return std::nullopt;
        }
        plan.delayMs = static_cast<int>(*number);
        break;
      default:
        error = "'" + text + "': fault mode '" + name + "' takes no number";
        return std::nullopt;
    }
  }
  return plan;
}

// "--fault-command 0x10000002=bad-status:2" or "--fault-command silent".
bool SplitTarget(const std::string& value, FaultOption& option, std::string& error) {
  const std::size_t equals = value.find('=');
  if (equals == std::string::npos) {
    option.text = value;
    return true;
  }
  const std::string codeText = value.substr(0, equals);
  option.text = value.substr(equals + 1);
  if (option.target == FaultOption::Target::Command) {
    option.code = ParseCommandCode(codeText);
  } else if (const auto type = ParseUnsigned(codeText, 0xFFFFFFFFull)) {
    option.code = static_cast<std::uint32_t>(*type);
  }
  if (!option.code) {
    error = "'" + codeText + "' is no command code or message type";
    return false;
  }
  if (option.target == FaultOption::Target::Command && CommandName(*option.code) == nullptr) {
    error = "'" + codeText + "' is no command of the command port (0x10000000 to 0x10000009)";
    return false;
  }
  if (option.target == FaultOption::Target::Message && *option.code != 1101 && *option.code != 1201 && *option.code != 1203) {
    error = "'" + codeText + "' is no message type of the message port (1101, 1201, 1203)";
    return false;
  }
  return true;
}

bool ApplyFaultOption(const FaultOption& option, const Defaults& defaults, TerminalOptions& terminal, std::string& error) {
  const std::optional<FaultPlan> plan = ParseFault(option.text, defaults, error);
  if (!plan) return false;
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
  return true;
}

class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : args_(args) {}

  ParsedOptions Run() {
    ProgramOptions options;
    std::optional<std::string> host;
    std::optional<std::string> hosts;
    bool fractionGiven = false;
    bool keepUploads = false;
    while (index_ < args_.size()) {
      std::string name = args_[index_++];
      std::optional<std::string> inlineValue;
      const std::size_t equals = name.find('=');
      if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
        inlineValue = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
      auto value = [&]() -> std::optional<std::string> {
        if (inlineValue) return inlineValue;
        if (index_ < args_.size()) return args_[index_++];
        error_ = "option " + name + " needs a value";
        return std::nullopt;
      };
      if (name == "--help" || name == "-h") {
        options.help = true;
      } else if (name == "--host") {
        if (!(host = value())) break;
      } else if (name == "--hosts") {
        if (!(hosts = value())) break;
      } else if (name == "--command-port" || name == "--message-port") {
        const auto text = value();
        if (!text) break;
        const auto port = ParseUnsigned(*text, 65535);
        if (!port) {
          error_ = "'" + *text + "' is no port number (0 to 65535) for " + name;
          break;
        }
        (name == "--command-port" ? options.fleet.commandPort : options.fleet.messagePort) =
            static_cast<std::uint16_t>(*port);
      } else if (name == "--fault" || name == "--fault-command" || name == "--fault-message") {
        const auto text = value();
        if (!text) break;
        FaultOption spec{name == "--fault"           ? FaultOption::Target::Both
                       : name == "--fault-command" ? FaultOption::Target::Command
                                                   : FaultOption::Target::Message,
                       std::nullopt, *text};
        if (spec.target != FaultOption::Target::Both && !SplitTarget(*text, spec, error_)) break;
        faultOptions_.push_back(spec);
      } else if (name == "--delay-ms" || name == "--short-bytes" || name == "--status") {
        const auto text = value();
        if (!text) break;
        const auto number = ParseUnsigned(*text, name == "--delay-ms" ? 600000ull : 0xFFFFFFFFull);
        if (!number) {
          error_ = "'" + *text + "' is no valid number for " + name;
          break;
        }
        if (name == "--delay-ms") defaults_.delayMs = static_cast<int>(*number);
        if (name == "--short-bytes") defaults_.shortBytes = static_cast<std::size_t>(*number);
        if (name == "--status") defaults_.status = static_cast<std::uint32_t>(*number);
      } else if (name == "--fault-fraction") {
        const auto text = value();
        if (!text) break;
        char* end = nullptr;
        const double fraction = std::strtod(text->c_str(), &end);
        if (text->empty() || end == nullptr || *end != '\0' || !(fraction >= 0.0 && fraction <= 1.0)) {
          error_ = "'" + *text + "' is no fraction from 0 to 1 for --fault-fraction";
          break;
        }
        options.fleet.faultFraction = fraction;
        fractionGiven = true;
      } else if (name == "--log") {
        const auto text = value();
        if (!text) break;
        options.logPath = *text;
      } else if (name == "--discard-uploads") {
        options.fleet.terminal.discardUploads = true;  // the default; kept for the scripts that say it
      } else if (name == "--command-port-only") {
        options.fleet.messagePortOpen = false;
      } else if (name == "--keep-uploads") {
        keepUploads = true;
      } else if (name == "--max-connections" || name == "--request-deadline-ms") {
        const auto text = value();
        if (!text) break;
        const bool connections = name == "--max-connections";
        const auto number = ParseUnsigned(*text, connections ? 1000000ull : 3600000ull);
        if (!number || (connections && *number == 0)) {
          error_ = "'" + *text + "' is no valid number for " + name;
          break;
        }
        if (connections) {
          options.fleet.maxConnections = static_cast<std::size_t>(*number);
        } else {
          options.fleet.terminal.requestDeadlineMs = static_cast<int>(*number);
        }
      } else {
        error_ = "unknown option '" + name + "'";
        break;
      }
    }
    if (!error_.empty()) return {std::nullopt, error_};
    if (host && hosts) return {std::nullopt, "--host and --hosts exclude each other"};
    options.fleet.hosts = hosts ? *hosts : host.value_or("127.0.0.1");
    const HostList list = ExpandHosts(options.fleet.hosts, kMaxFleetSize);
    if (!list.error.empty()) return {std::nullopt, list.error};
    if (fractionGiven && faultOptions_.empty()) return {std::nullopt, "--fault-fraction needs a --fault… option"};
    for (const FaultOption& option : faultOptions_) {
      if (!ApplyFaultOption(option, defaults_, options.fleet.terminal, error_)) return {std::nullopt, error_};
    }
    options.faultsGiven = !faultOptions_.empty();
    options.fleet.terminal.discardUploads = !keepUploads;
    options.fleet.keepExchanges = false;
    return {options, ""};
  }

 private:
  const std::vector<std::string>& args_;
  std::size_t index_ = 0;
  std::string error_;
  std::vector<FaultOption> faultOptions_;
  Defaults defaults_;
};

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
  if (plan.closeAfterPayloadBytes >= 0) text += " close-mid-payload:" + std::to_string(plan.closeAfterPayloadBytes);
  return text;
}

}  // namespace

ParsedOptions ParseProgramOptions(const std::vector<std::string>& args) { return Parser(args).Run(); }

std::string DescribeFaults(const TerminalOptions& options) {
  std::string text = "command " + DescribePlan(options.commandFault) + "; message " + DescribePlan(options.messageFault);
  for (const auto& [code, plan] : options.commandFaults) text += "; command " + HexCode(code) + " " + DescribePlan(plan);
  for (const auto& [type, plan] : options.messageFaults) {
    text += "; message " + std::to_string(type) + " " + DescribePlan(plan);
  }
  return text;
}

std::string UsageText() {
  return R"(Usage: halvane-sim [options]
A simulated terminal (or a fleet of them) on loopback: the command port and the message port.

  --host ADDRESS            loopback address to listen on (default 127.0.0.1)
  --hosts FIRST-LAST        a fleet: one terminal on every address of the range, both ends
                            included, e.g. 127.0.1.1-127.0.4.232 (the same ports on each)
  --command-port PORT       command port (default 34918; 0 picks a free one)
  --message-port PORT       message port (default 34945; 0 picks a free one)
  --fault MODE[:N]          fault of every exchange on both ports
  --fault-command [CODE=]MODE[:N]
                            fault of every command, or of one command (0x10000002 or
                            CMD_SYNC_TIME); may be repeated
  --fault-message [TYPE=]MODE[:N]
                            fault of every message, or of one type (1101, 1201, 1203)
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
  -h, --help                this text

Fault modes (N: the number the mode takes):
  none, refuse, silent, close-after-header, bad-status[:STATUS], reply-in-pieces[:MS],
  short-reply[:BYTES], trickle[:MS], read-nothing, no-marker, delay[:MS], extra-bytes[:BYTES],
  close-mid-payload[:BYTES] (reset the connection after that many payload bytes)

Runs until Ctrl+C or SIGTERM. Exit status: 0 after a clean stop, 1 when it cannot listen, 2 on bad options.
)";
}

}  // namespace sim
