// The card tests' building: one simulated fleet with a fault plan per terminal, and its building list.
#include "card_building.h"

#include "card_ledger.h"
#include "utf_text.h"

namespace clitest {

// Runs a simulated fleet for the card tests and tells what its terminals hold and were sent. Start
// gives each door an address, its faults and a row in the list file, and it has to come before the
// other calls that use the fleet or the list. An index means the same door throughout: its place
// in doors, with index 0 at prefix.1.
bool CardBuilding::Start(const std::string& prefix, const std::vector<CardDoor>& doors) {
  prefix_ = prefix;
  size_ = doors.size();
  sim::FleetOptions options;
  options.hosts = Ip(0) + "-" + Ip(doors.size() - 1);
  options.commandPort = 0;
  options.messagePort = 0;
  options.terminal.requestIdleMs = 5000;
  std::string list = "ip,type,area,building,unit,room\n";
  for (std::size_t i = 0; i < doors.size(); ++i) {
    sim::TerminalFaults& faults = options.faultsByHost[Ip(i)];
    faults.messageFaults = doors[i].messageFaults;
    faults.refusedCards = doors[i].refusedCards;
    list += Ip(i) + "," + doors[i].row + "\n";
  }
  fleet_ = std::make_unique<sim::SimulatedFleet>(options);
  list_ = std::make_unique<TempFile>("building.csv", list);
  return static_cast<bool>(fleet_->Start());
}

std::vector<std::string> CardBuilding::Args(std::vector<std::string> args) const {
  // The ports were requested as 0, so the real numbers are known only from the started fleet.
  args.insert(args.end(), {"--targets", ListPath(), "--command-port", std::to_string(fleet_->CommandPort()),
                           "--message-port", std::to_string(fleet_->MessagePort())});
  return args;
}

CardSet CardBuilding::CardsOf(std::size_t index) const {
  CardSet cards;
  // A host without a state gives an empty set, just like a terminal without cards.
  if (const auto state = fleet_->State(Ip(index))) {
    for (const std::u16string& card : state->cards) cards.insert(protocol::Utf16ToUtf8(card));
  }
  return cards;
}

std::vector<std::string> CardBuilding::CardExchanges(std::size_t index) const {
  std::vector<std::string> seen;
  for (const sim::Exchange& exchange : fleet_->Exchanges(Ip(index))) {
    // Command-port traffic and exchanges without a reply are left out, so a test compares only
    // what a terminal answered.
    if (exchange.port != sim::Port::Message || !exchange.complete || exchange.reply.empty()) continue;
    if (exchange.code != 1201 && exchange.code != 1203) continue;
    seen.push_back((exchange.code == 1201 ? "add " : "delete ") + protocol::Utf16ToUtf8(exchange.card));
  }
  return seen;
}

std::size_t CardBuilding::CardExchangeCount() const {
  std::size_t count = 0;
  for (std::size_t i = 0; i < size_; ++i) count += CardExchanges(i).size();
  return count;
}

void CardBuilding::ClearExchanges() {
  // Only the record of exchanges is emptied; the cards the terminals hold stay for the next step
  // of a test.
  for (std::size_t i = 0; i < size_; ++i) fleet_->ClearExchanges(Ip(i));
}

CardSet LedgerCardsOf(const std::string& ledgerPath, const std::string& ip) {
  const protocol::Expected<LedgerState> state = CardLedger::Read(ledgerPath);
  // The reason becomes the set's only member, so a comparison fails with it in the output instead
  // of passing for an empty ledger.
  if (!state) return {"(ledger unreadable: " + state.error() + ")"};
  const std::vector<std::string> cards = state->CardsOf(ip);
  return CardSet(cards.begin(), cards.end());
}

}  // namespace clitest
