// The options of `halvanectl cards`: its four subcommands, declared once for the command line.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

enum class CardsAction { Sync, Revoke, Show, Forget };

struct CardsOptions {
  CardsAction action = CardsAction::Sync;
  std::string roster;                     // sync: --roster
  std::string ledger;                     // --ledger; empty: the building list's own (DefaultLedgerPath)
  std::string reportKind = "terminals";   // --report-kind: terminals or cards
  std::vector<std::string> cards;         // revoke: the cards; show: --card
  std::vector<std::string> doors;         // forget: the terminals; show: --door
  bool yes = false;                       // send without asking, even at a terminal
  bool goOnWithoutBadRows = false;        // sync: send the good rows of a roster that has bad ones
  bool everyDoor = false;                 // revoke: every door terminal of the list, whatever the ledger says
};

// The subcommands, once the command line is parsed: which one ran.
struct CardsCommand {
  CLI::App* cards = nullptr;
  CLI::App* sync = nullptr;
  CLI::App* revoke = nullptr;
  CLI::App* show = nullptr;
  CLI::App* forget = nullptr;
  bool Parsed() const;
  CardsAction Action() const;
};

CardsCommand AddCardsCommand(CLI::App& app, CardsOptions& options);

// What the parse alone cannot check: which terminals and which ledger a subcommand needs. Empty when fine,
// else the usage error. targetsGiven: --targets was given; otherTargets: --ip or --scan was.
std::string CheckCardsOptions(const CardsOptions& options, bool targetsGiven, bool otherTargets);

}  // namespace cli
