// A small building of simulated terminals for the card jobs: unit door stations, a villa unit, a main gate
// and an indoor unit on consecutive loopback addresses, its building list, and what the terminals and the
// ledger hold afterwards as plain sets of card numbers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "simulated_fleet.h"
#include "terminal_group.h"

namespace clitest {

using CardSet = std::set<std::string>;

// One terminal of the building: its row of the building list and how its message port misbehaves.
struct CardDoor {
  std::string row;                                    // the building list's cells after the ip: type,area,building,unit,room
  std::map<std::uint32_t, sim::FaultPlan> messageFaults;  // by message type
  std::set<std::u16string> refusedCards;
};

class CardBuilding {
 public:
  // Terminals at prefix.1, prefix.2 … in the order of doors; false when they could not start.
  bool Start(const std::string& prefix, const std::vector<CardDoor>& doors);
  std::string Ip(std::size_t index) const { return prefix_ + "." + std::to_string(index + 1); }
  std::size_t Size() const { return size_; }
  const std::string& ListPath() const { return list_->Path(); }
  // args followed by "--targets LIST" and the terminals' ports.
  std::vector<std::string> Args(std::vector<std::string> args) const;

  CardSet CardsOf(std::size_t index) const;  // what the simulated terminal holds now
  // The card messages (1201 add, 1203 delete) the terminal has answered since the last ClearExchanges, as
  // "add 1001" / "delete 1001", in order; one cut off before its reply (a client killed meanwhile) is not.
  std::vector<std::string> CardExchanges(std::size_t index) const;
  std::size_t CardExchangeCount() const;  // on every terminal
  void ClearExchanges();
  sim::SimulatedFleet& Fleet() { return *fleet_; }

 private:
  std::string prefix_;
  std::size_t size_ = 0;
  std::unique_ptr<sim::SimulatedFleet> fleet_;
  std::unique_ptr<TempFile> list_;
};

// What a ledger holds for a terminal, read as cards show reads it.
CardSet LedgerCardsOf(const std::string& ledgerPath, const std::string& ip);

}  // namespace clitest
