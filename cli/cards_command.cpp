// cards sync and cards revoke (a plan shown, asked about, then sent with the ledger written as each exchange
// finishes), and cards forget.
#include "cards_command.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "card_ledger.h"
#include "card_plan.h"
#include "card_report.h"
#include "card_roster.h"
#include "card_run.h"
#include "device_types.h"
#include "cards_text.h"
#include "ipv4_text.h"
#include "progress.h"
#include "report_path.h"
#include "result_output.h"
#include "route_check.h"
#include "target_loader.h"
#include "terminal_ports.h"

namespace cli {

using protocol::Expected;
using protocol::Failure;

namespace {

// What a sending job is given before anything is sent: its terminals, the roster's cards, the plan.
struct CardJob {
  std::vector<Target> terminals;
  std::vector<RosterCard> cards;  // sync: the roster's good rows; revoke: the revoked cards
  bool badRows = false;           // sync went on without some rows: the exit status stays non-zero
  std::unique_ptr<CardLedger> ledger;
  CardPlan plan;
};

// Loads the terminals, using the default type code when the given type has none. The job fails
// when the file cannot be loaded or when the route check refuses the job as a whole.
Expected<std::vector<Target>> LoadBuilding(const CliOptions& options) {
  TargetRequest request;
  request.targetsFile = options.targetsFile;
  request.defaultType = DeviceTypeCodeOf(options.type).value_or(std::string(kDefaultDeviceTypeCode));
  LoadedTargets loaded = LoadTargets(request);
  if (!loaded) return Failure{loaded.error()};
  // Terminals this computer has no route to are refused unsent; when none is left to reach, the job is.
  if (const std::optional<std::string> refused = RefuseJobWithoutRoute(CurrentRoutes(), *loaded)) {
    return Failure{*refused};
  }
  return std::move(*loaded);
}

Expected<std::string> ReadWholeFile(const std::string& path) {
  // The path is taken as UTF-8, and binary mode hands the bytes to ReadRoster without any change
  // of line ends.
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  if (!file) return Failure{path + ": cannot be read"};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The roster's good rows, or why nothing is sent. Each bad row is named on err.
Expected<void> LoadRoster(const CardsOptions& cards, CardJob& job, std::ostream& err) {
  const Expected<std::string> text = ReadWholeFile(cards.roster);
  if (!text) return Failure{text.error()};
  Roster roster = ReadRoster(*text);
  // A fault of the roster as a whole ends the job before single rows are reported.
  if (roster.fault.problem != RosterProblem::None) return Failure{RosterFaultText(roster.fault, cards.roster)};
  for (const RosterRowFault& fault : roster.refused) err << RosterRowFaultText(fault, cards.roster) << '\n';
  // Each refused row has been named by now, so one attempt shows all that need correcting.
  if (!roster.refused.empty() && !cards.goOnWithoutBadRows) {
    return Failure{fmt::format("{}: {} rows refused; nothing sent (--go-on-without-bad-rows sends the others)",
                               cards.roster, roster.refused.size())};
  }
  if (!roster.refused.empty()) {
    err << fmt::format("{}: {} rows refused; the other {} are sent\n", cards.roster, roster.refused.size(),
                       roster.cards.size());
  }
  // Carried to the exit status: SendCards returns kExitSomeFailed for such a roster even if each
  // exchange succeeds.
  job.badRows = !roster.refused.empty();
  job.cards = std::move(roster.cards);
  return {};
}

// The revoked cards as the plan and the report take them, each checked as a roster row is.
Expected<void> RevokedCards(const CardsOptions& cards, CardJob& job) {
  for (const std::string& number : cards.cards) {
    // The first number that fails the check ends the job; the cards gathered before it are dropped
    // with the job by PrepareCardJob.
    if (const std::optional<RosterRowProblem> problem = CheckRosterNumber(number)) {
      const char* why = *problem == RosterRowProblem::EmptyNumber ? "is empty" : "is too long for a card message";
      return Failure{fmt::format("cards revoke: card '{}' {}", number, why)};
    }
    RosterCard card;
    card.number = number;
    job.cards.push_back(std::move(card));
  }
  return {};
}

Expected<void> OpenLedger(const std::string& path, CardJob& job) {
  Expected<std::unique_ptr<CardLedger>> opened = CardLedger::Open(path);
  if (!opened) return Failure{opened.error()};  // its words name the ledger already
  job.ledger = std::move(*opened);
  return {};
}

// Everything checked and planned before anything is sent; a failure is a usage error.
Expected<CardJob> PrepareCardJob(const CliOptions& options, std::ostream& err) {
  const CardsOptions& cards = *options.cards;
  CardJob job;
  const std::string ledgerPath = CardLedgerPath(options);
  // The cards are checked first, then the terminals, and the ledger is opened last, so a bad
  // roster, card number or targets file ends the job without touching the ledger.
  if (cards.action == CardsAction::Sync) {
    if (const Expected<void> roster = LoadRoster(cards, job, err); !roster) return Failure{roster.error()};
  } else if (const Expected<void> revoked = RevokedCards(cards, job); !revoked) {
    return Failure{revoked.error()};
  }
  Expected<std::vector<Target>> terminals = LoadBuilding(options);
  if (!terminals) return Failure{terminals.error()};
  job.terminals = std::move(*terminals);
  std::error_code ignored;
  // Has to be asked before OpenLedger, which may leave a new file at this path. An error while
  // asking counts as no ledger.
  const bool ledgerExisted = std::filesystem::exists(std::filesystem::u8path(ledgerPath), ignored);
  if (const Expected<void> ledger = OpenLedger(ledgerPath, job); !ledger) return Failure{ledger.error()};
  const LedgerState state = job.ledger->State();
  if (cards.action == CardsAction::Sync) {
    job.plan = PlanCardSync(job.terminals, job.cards, state);
  } else {
    if (!ledgerExisted) err << ledgerPath << ": no ledger yet; the cards are deleted from every door terminal\n";
    // The null pointer tells the planner that there was no ledger at all, which is different from
    // a ledger that records no cards.
    job.plan = PlanCardRevoke(job.terminals, cards.cards, ledgerExisted ? &state : nullptr, cards.everyDoor);
  }
  return job;
}

// The progress board's part of the card events: exchanges counted per terminal.
class CardProgress {
 public:
  // The board's totals follow the order of plan.terminals, the index the events carry too. A
  // terminal with 3 cards to add and 2 to remove has a total of 5; one past the end of plan.work
  // has 0.
  CardProgress(ProgressBoard& board, const CardPlan& plan, std::string label)
      : board_(board), plan_(plan), done_(new std::atomic<std::int64_t>[plan.terminals.size()]) {
    std::vector<std::int64_t> totals;
    for (std::size_t i = 0; i < plan.terminals.size(); ++i) {
      // Set by hand, because before C++20 a default-constructed atomic has no defined value.
      done_[i] = 0;
      totals.push_back(i < plan.work.size() ? static_cast<std::int64_t>(plan.work[i].add.size() + plan.work[i].remove.size()) : 0);
    }
    board_.Begin(std::move(label), std::move(totals), ProgressBoard::Unit::Exchanges);
  }

  // The callbacks keep this pointer, so the object must live until the run they are given to has
  // ended.
  CardEvents Events() {
    CardEvents events;
    events.finished = [this](const CardExchange& exchange) {
      // The value of the atomic increment is used instead of a second read, so if exchanges of one
      // terminal finish at the same time, just one of them sees 1 and reports the start.
      const std::int64_t count = ++done_[exchange.terminal];
      if (count == 1) board_.Started(exchange.terminal, plan_.terminals[exchange.terminal].ip);
      board_.Advanced(exchange.terminal, count);
    };
    events.terminalFinished = [this](std::size_t terminal, const CardDoorResult& result) {
      board_.Finished(terminal, result.status == TargetStatus::Succeeded);
    };
    return events;
  }

 private:
  ProgressBoard& board_;
  // Held by reference: the plan must outlive this object, as the one inside SendCards' job does.
  const CardPlan& plan_;
  // A plain array, since atomics can be neither copied nor moved as a growing vector would need.
  std::unique_ptr<std::atomic<std::int64_t>[]> done_;
};

// The "cards" kind is built from the ledger as it stands after the run, together with the run's
// result; any other kind gives the report by terminal.
Expected<void> WriteCardReport(const CliOptions& options, ReportFormat format, const CardJob& job,
                               const CardRunResult& run) {
  const std::string text = options.cards->reportKind == "cards"
                               ? CardReportText(format, job.cards, job.ledger->State(), &run)
                               : CardTerminalReportText(format, run);
  return WriteFileWhole(options.reportFile, text);  // its words name the file
}

// cards sync and cards revoke.
int SendCards(const CliOptions& options, std::ostream& out, std::ostream& err, const ConsoleFacts& console,
              const StopRequest* stop) {
  const CardsOptions& cards = *options.cards;
  std::optional<ReportFormat> reportFormat;
  if (!options.reportFile.empty()) {
    // The report's format and path are settled before anything is sent, so a mistake there is a
    // usage error and not a finished run without its report.
    reportFormat = ChooseReportFormat(options.reportFile, options.reportFormat);
    if (!reportFormat) {
      err << "--report " << options.reportFile << ": give a .csv or .json file, or --report-format\n";
      return kExitUsage;
    }
    if (const Expected<void> writable =
            CheckReportPath(options.reportFile, {options.targetsFile, cards.roster, CardLedgerPath(options)});
        !writable) {
      err << writable.error() << '\n';
      return kExitUsage;
    }
  }
  protocol::SetTerminalPorts(protocol::TerminalPorts{options.commandPort, options.messagePort});
  Expected<CardJob> prepared = PrepareCardJob(options, err);
  if (!prepared) {
    err << prepared.error() << '\n';
    return kExitUsage;
  }
  CardJob& job = *prepared;
  for (const Target& target : job.terminals) {
    if (!target.error.empty()) err << target.source << ": " << target.error << " (nothing sent)\n";
  }
  // The plan is the run's first output; with --json standard output is the results' document alone.
  std::ostream& planOut = options.json ? err : out;
  planOut << CardPlanText(job.plan) << std::flush;
  // The question is put only when there is something to send, cards.yes is not set and the input
  // is a terminal; with piped input the plan is sent unasked. It goes to err, which keeps it out
  // of the results.
  if (job.plan.Exchanges() > 0 && !cards.yes && console.inIsTerminal && console.in != nullptr &&
      !AskToSend(job.plan, *console.in, err)) {
    err << "nothing sent\n";
    // Declining gives a failing status, so a calling script does not take it for a finished job.
    return kExitSomeFailed;
  }

  RolloutPolicy policy;
  policy.jobs = options.jobs;
  // Multiplied before the cast, so that a fraction of a second survives: 2.5 gives 2500 ms.
  // Anything below a millisecond is cut off.
  policy.exchangeTimeout = std::chrono::milliseconds(static_cast<std::int64_t>(options.exchangeTimeoutSeconds * 1000));
  policy.stop = stop;
  const bool draw = options.progress && console.errIsTerminal && job.plan.Exchanges() > 0;
  // Without drawing the board is off; otherwise a console with ANSI support gets Lines and any
  // other OneLine.
  ProgressBoard board(err, !draw ? ProgressBoard::Style::Off
                           : console.errAnsi ? ProgressBoard::Style::Lines
                                             : ProgressBoard::Style::OneLine);
  CardProgress progress(board, job.plan, cards.action == CardsAction::Sync ? "cards sync" : "cards revoke");
  const CardRunResult run = RunCardPlan(job.plan, policy, *job.ledger, progress.Events());
  // Ended before the results are printed, so the progress display does not run into them.
  board.End();
  // Read once, here, so a stop requested while the results are being written no longer changes the
  // exit status.
  const bool interrupted = stop != nullptr && stop->Requested();

  if (options.json) {
    out << CardTerminalReportText(ReportFormat::Json, run);
  } else {
    out << CardResultTable(run);
  }
  out.flush();
  err << CardFailuresText(run);
  int status = AllCardDoorsSucceeded(run) && !job.badRows ? kExitAllSucceeded : kExitSomeFailed;
  if (!run.ledgerError.empty()) {
    err << LedgerErrorText(job.ledger->Path(), run.ledgerError) << "; no new exchange was started\n";
  }
  // Tested after the flush, because a full disk or a closed pipe may only show once the buffered
  // text is really written.
  if (!out) {
    err << "halvanectl: the results could not be written to standard output\n";
    status = kExitSomeFailed;
  }
  if (reportFormat) {
    if (const Expected<void> written = WriteCardReport(options, *reportFormat, job, run); !written) {
      err << written.error() << '\n';
      status = kExitSomeFailed;
    }
  }
  // A requested stop takes precedence over failed doors and an unwritten report. After a ledger
  // error it does not, and the status worked out above stands.
  return interrupted && run.ledgerError.empty() ? kExitInterrupted : status;
}

// cards forget: each terminal's cards out of the ledger, so the next sync sends them all again.
int ForgetCards(const CliOptions& options, std::ostream& out, std::ostream& err) {
  // All addresses are parsed before the ledger is opened, so one mistyped address means that none
  // is forgotten.
  std::vector<std::string> ips;
  for (const std::string& given : options.cards->doors) {
    const std::optional<std::uint32_t> ip = protocol::ParseIPv4Text(given);
    if (!ip) {
      err << "cards forget: '" << given << "' is no IPv4 address\n";
      return kExitUsage;
    }
    // Formatted again from the parsed number, so the ledger is asked with one spelling of the
    // address.
    ips.push_back(protocol::FormatIPv4(*ip));
  }
  const std::string path = CardLedgerPath(options);
  Expected<std::unique_ptr<CardLedger>> ledger = CardLedger::Open(path);
  if (!ledger) {
    err << ledger.error() << '\n';  // its words name the ledger already
    return kExitUsage;
  }
  for (const std::string& ip : ips) {
    // The count must be taken before the cards are forgotten, as the message below reports it.
    const std::size_t held = (*ledger)->State().CardsOf(ip).size();
    // Each terminal is recorded on its own: when the third fails, the first two stay forgotten and
    // the rest are not tried.
    if (const Expected<void> forgotten = (*ledger)->RecordForgotten(ip, LedgerClock::now()); !forgotten) {
      err << LedgerErrorText(path, forgotten.error()) << '\n';
      return kExitSomeFailed;
    }
    out << fmt::format("{}: the ledger forgets its {} cards; the next sync sends them again\n", ip, held);
  }
  out.flush();
  return out ? kExitAllSucceeded : kExitSomeFailed;
}

}  // namespace

// SendCards, PrepareCardJob and ForgetCards all get the path here, so they mean the same file
// whether it was given or derived from the targets file.
std::string CardLedgerPath(const CliOptions& options) {
  return options.cards->ledger.empty() ? DefaultLedgerPath(options.targetsFile) : options.cards->ledger;
}

int RunCards(const CliOptions& options, std::ostream& out, std::ostream& err, const ConsoleFacts& console,
             const StopRequest* stop) {
  // Sync and Revoke leave the switch for SendCards, which tells them apart itself. Without a
  // default label, a compiler can warn when an action is added but not handled here.
  switch (options.cards->action) {
    case CardsAction::Show: return ShowCards(options, out, err);
    case CardsAction::Forget: return ForgetCards(options, out, err);
    case CardsAction::Sync:
    case CardsAction::Revoke: break;
  }
  return SendCards(options, out, err, console, stop);
}

}  // namespace cli
