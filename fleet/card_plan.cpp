// A card job's plan: a sync's differences between what the roster gives each terminal and what the ledger
// says it holds, or a revoke's deletes.
#include "card_plan.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "card_doors.h"

namespace {

// The plan's card numbers, each kept once however many terminals it goes to.
class CardTable {
 public:
  explicit CardTable(std::vector<std::string>& cards) : cards_(cards) {}
  std::uint32_t IdOf(const std::string& number) {
    const auto [at, added] = ids_.emplace(number, static_cast<std::uint32_t>(cards_.size()));
    if (added) cards_.push_back(number);
    return at->second;
  }

 private:
  std::vector<std::string>& cards_;
  std::unordered_map<std::string, std::uint32_t> ids_;
};

void Count(CardPlan& plan) {
  for (DoorCardWork& work : plan.work) {
    plan.adds += work.add.size();
    plan.removes += work.remove.size();
    if (!work.add.empty() || !work.remove.empty()) ++plan.doorsWithWork;
    work.add.shrink_to_fit();
  }
}

bool Good(const Target& terminal) { return terminal.error.empty(); }

}  // namespace

std::vector<std::string> CardPlan::Numbers(const std::vector<std::uint32_t>& ids) const {
  std::vector<std::string> numbers;
  numbers.reserve(ids.size());
  for (const std::uint32_t id : ids) numbers.push_back(cards[id]);
  return numbers;
}

CardPlan PlanCardSync(const std::vector<Target>& terminals, const std::vector<RosterCard>& roster,
                      const LedgerState& ledger) {
  CardPlan plan;
  plan.terminals = terminals;
  plan.work.resize(terminals.size());
  CardTable table(plan.cards);
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> rosterIds(roster.size(), kNone);  // each roster card's id, once it has one
  for (std::size_t t = 0; t < terminals.size(); ++t) {
    if (!Good(terminals[t])) continue;
    DoorCardWork& work = plan.work[t];
    // The ledger's key is the canonical address a checked target carries.
    const std::vector<std::string> held = ledger.CardsOf(terminals[t].ip);  // sorted
    // One terminal at a time: the positions of every terminal's cards at once would cost as much as the plan.
    const std::vector<std::size_t> taken = CardsForDoor(terminals[t], roster);
    std::unordered_set<std::string_view> given;
    given.reserve(taken.size());
    work.add.reserve(taken.size());
    for (const std::size_t c : taken) {
      const std::string& number = roster[c].number;
      if (!given.insert(number).second) continue;  // a number twice in the caller's list goes once
      if (std::binary_search(held.begin(), held.end(), number)) {
        ++work.unchanged;
        continue;
      }
      if (rosterIds[c] == kNone) rosterIds[c] = table.IdOf(number);
      work.add.push_back(rosterIds[c]);
    }
    for (const std::string& card : held) {
      if (given.count(card) == 0) work.remove.push_back(table.IdOf(card));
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
  plan.cards = cards;
  std::sort(plan.cards.begin(), plan.cards.end());
  plan.cards.erase(std::unique(plan.cards.begin(), plan.cards.end()), plan.cards.end());
  // Without a ledger nobody knows which doors hold a card: every door that could is sent the delete.
  const bool toEveryDoor = everyDoor || ledger == nullptr;
  for (std::size_t t = 0; t < terminals.size(); ++t) {
    const Target& terminal = terminals[t];
    if (!Good(terminal)) continue;
    const bool door = toEveryDoor && IsDoorTerminal(terminal);
    for (std::uint32_t id = 0; id < plan.cards.size(); ++id) {
      if (door || (ledger != nullptr && ledger->Holds(terminal.ip, plan.cards[id]))) plan.work[t].remove.push_back(id);
    }
  }
  Count(plan);
  return plan;
}
