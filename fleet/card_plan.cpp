// A card job's plan: a sync's differences between what the roster gives each terminal and what the ledger
// says it holds, or a revoke's deletes.
#include "card_plan.h"

#include <algorithm>
#include <unordered_set>

#include "card_doors.h"

namespace {

void Count(CardPlan& plan) {
  for (DoorCardWork& work : plan.work) {
    plan.adds += work.add.size();
    plan.removes += work.remove.size();
    if (!work.add.empty() || !work.remove.empty()) ++plan.doorsWithWork;
  }
}

bool Good(const Target& terminal) { return terminal.error.empty(); }

}  // namespace

CardPlan PlanCardSync(const std::vector<Target>& terminals, const std::vector<RosterCard>& roster,
                      const LedgerState& ledger) {
  CardPlan plan;
  plan.terminals = terminals;
  plan.work.resize(terminals.size());
  for (std::size_t t = 0; t < terminals.size(); ++t) {
    if (!Good(terminals[t])) continue;
    DoorCardWork& work = plan.work[t];
    // The ledger's key is the canonical address a checked target carries.
    const std::vector<std::string> held = ledger.CardsOf(terminals[t].ip);  // sorted
    // One terminal at a time: the positions of every terminal's cards at once would cost a quarter of the plan.
    const std::vector<std::size_t> taken = CardsForDoor(terminals[t], roster);
    std::unordered_set<std::string_view> given;
    given.reserve(taken.size());
    // A first sync lists every card for every door: no room to spare in lists that large.
    work.add.reserve(taken.size());
    for (const std::size_t c : taken) {
      const std::string& number = roster[c].number;
      if (!given.insert(number).second) continue;  // a number twice in the caller's list goes once
      if (std::binary_search(held.begin(), held.end(), number)) {
        ++work.unchanged;
      } else {
        work.add.push_back(number);
      }
    }
    work.add.shrink_to_fit();
    for (const std::string& card : held) {
      if (given.count(card) == 0) work.remove.push_back(card);
    }
  }
  Count(plan);
  return plan;
}

CardPlan PlanCardRevoke(const std::vector<Target>& terminals, const std::vector<std::string>& cards,
                        const LedgerState* ledger, bool everyDoor) {
  CardPlan plan;
  plan.terminals = terminals;
  plan.work.resize(terminals.size());
  std::vector<std::string> revoked = cards;
  std::sort(revoked.begin(), revoked.end());
  revoked.erase(std::unique(revoked.begin(), revoked.end()), revoked.end());
  // Without a ledger nobody knows which doors hold a card: every door that could is sent the delete.
  const bool toEveryDoor = everyDoor || ledger == nullptr;
  for (std::size_t t = 0; t < terminals.size(); ++t) {
    const Target& terminal = terminals[t];
    if (!Good(terminal)) continue;
    const bool door = toEveryDoor && IsDoorTerminal(terminal);
    for (const std::string& card : revoked) {
      if (door || (ledger != nullptr && ledger->Holds(terminal.ip, card))) plan.work[t].remove.push_back(card);
    }
  }
  Count(plan);
  return plan;
}
