// The `cards` subcommands on the command line: each option declared once and given to the subcommands that
// take it.
#include "cards_options.h"

#include <CLI/CLI.hpp>

namespace cli {
namespace {

// Declares the `cards` subcommands on the CLI11 app and afterwards judges what the parser could
// not. Options are bound by reference to the caller's CardsOptions, so that object must stay alive
// and in place until the parse is over. AddCardsCommand runs before the parse and Action after it;
// the caller stores Action's answer in options.action, and CheckCardsOptions then decides by that
// field which terminals and ledger are needed.
void AddLedgerOption(CLI::App& command, CardsOptions& options) {
  command.add_option("--ledger", options.ledger,
                     "the card ledger (default: beside the building list, its name with the extension .ledger)");
}

void AddReportKindOption(CLI::App& command, CardsOptions& options) {
  // The captured default is the field's value at this moment, so the help shows "terminals".
  // Another word than the two members fails the parse itself and never reaches CheckCardsOptions.
  command
      .add_option("--report-kind", options.reportKind,
                  "what --report records: terminals (added, deleted, failed, unchanged per terminal) or cards "
                  "(on which doors each card now is)")
      ->capture_default_str()
      ->check(CLI::IsMember({"terminals", "cards"}));
}

void AddYesOption(CLI::App& command, CardsOptions& options) {
  command.add_flag("--yes,-y", options.yes, "send without asking, even when a person runs it at a terminal");
}

}  // namespace

CardsCommand AddCardsCommand(CLI::App& app, CardsOptions& options) {
  CardsCommand command;
  command.cards = app.add_subcommand("cards", "门禁卡: keep the building's access cards on its door terminals");
  // Exactly one subcommand must follow: `cards` alone is a usage error. Action relies on this when
  // it falls through to Sync.
  command.cards->require_subcommand(1);

  command.sync = command.cards->add_subcommand(
      "sync", "同步: add to each door what the roster gives it and the ledger lacks, delete what it no longer gets");
  command.sync->add_option("--roster", options.roster, "the card roster (CSV: card number, room, holder, note, doors)")
      ->required();
  AddLedgerOption(*command.sync, options);
  AddReportKindOption(*command.sync, options);
  AddYesOption(*command.sync, options);
  command.sync->add_flag("--go-on-without-bad-rows", options.goOnWithoutBadRows,
                         "send the roster's good rows although some are refused (the exit status stays non-zero)");

  command.revoke = command.cards->add_subcommand(
      "revoke", "挂失: delete cards from every terminal the ledger says holds them");
  // Fills the same vector as show's --card, just as forget's IP shares doors with show's --door.
  // They cannot mix, since one subcommand runs per command line.
  command.revoke->add_option("CARD", options.cards, "the card numbers")->required();
  AddLedgerOption(*command.revoke, options);
  AddReportKindOption(*command.revoke, options);
  AddYesOption(*command.revoke, options);
  command.revoke->add_flag("--every-door", options.everyDoor,
                           "also from every door terminal of the list, whatever the ledger holds (the default "
                           "when there is no ledger yet)");

  command.show = command.cards->add_subcommand(
      "show", "which doors hold a card, which cards a door holds, or a summary per door (from the ledger)");
  AddLedgerOption(*command.show, options);
  command.show->add_option("--card", options.cards, "the doors holding this card (repeatable)");
  command.show->add_option("--door", options.doors, "the cards this terminal holds (repeatable)");

  command.forget = command.cards->add_subcommand(
      "forget", "a terminal was reset or replaced: the ledger forgets its cards, so the next sync sends them all");
  command.forget->add_option("IP", options.doors, "the terminals' addresses")->required();
  AddLedgerOption(*command.forget, options);
  return command;
}

// The null test covers a CardsCommand that AddCardsCommand has not filled.
bool CardsCommand::Parsed() const { return cards != nullptr && cards->parsed(); }

// Meaningful only once Parsed() is true: it dereferences the subcommand pointers without a test,
// and answers Sync when none of the other three ran.
CardsAction CardsCommand::Action() const {
  if (revoke->parsed()) return CardsAction::Revoke;
  if (show->parsed()) return CardsAction::Show;
  if (forget->parsed()) return CardsAction::Forget;
  return CardsAction::Sync;
}

// Tests run from the general to the particular: --ip or --scan is refused first for all four
// subcommands, so `cards show --ip X --ledger F` fails although its ledger is named.
std::string CheckCardsOptions(const CardsOptions& options, bool targetsGiven, bool otherTargets) {
  if (otherTargets) return "cards: the terminals come from the building list: give --targets, not --ip or --scan";
  // show and forget need no terminal, only the ledger: named, or the building list's own.
  if (options.action == CardsAction::Show || options.action == CardsAction::Forget) {
    const char* name = options.action == CardsAction::Show ? "cards show" : "cards forget";
    // Either one is enough, because the building list also determines a default ledger path.
    if (!targetsGiven && options.ledger.empty()) return std::string(name) + ": give --ledger FILE or the building's --targets";
    if (!options.cards.empty() && !options.doors.empty() && options.action == CardsAction::Show) {
      return "cards show: give --card or --door, not both";
    }
    return std::string();
  }
  // Sync and revoke send to terminals, so a --ledger alone does not do here.
  if (!targetsGiven) return "cards: name the building list with --targets FILE";
  return std::string();
}

}  // namespace cli
