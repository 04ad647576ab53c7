// What a card job sends to each terminal: a sync's differences between the roster and the ledger, or a
// revoke's deletes, shown to the user before anything is sent.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "card_ledger.h"
#include "card_roster.h"
#include "target.h"

// One terminal's part of a card job: its deletes go out before its adds.
struct DoorCardWork {
  std::vector<std::string> remove;  // held by the ledger, not (or no longer) the terminal's by the roster
  std::vector<std::string> add;     // the terminal's by the roster, not in the ledger
  std::size_t unchanged = 0;        // the terminal's by the roster and in the ledger: nothing sent
};

struct CardPlan {
  std::vector<Target> terminals;   // the job's terminals in the list's order, refused ones included
  std::vector<DoorCardWork> work;  // one per terminal (empty for a refused one)
  std::size_t adds = 0;            // in all
  std::size_t removes = 0;
  std::size_t doorsWithWork = 0;   // terminals with at least one exchange
  std::size_t Exchanges() const { return adds + removes; }
};

// The sync: for every good terminal, the roster's cards it takes (card_doors.h) less those the ledger holds
// for it are added, and what the ledger holds for it that the roster gives it no longer is deleted. Cards in
// a terminal's lists are in the roster's order (deletes: sorted).
CardPlan PlanCardSync(const std::vector<Target>& terminals, const std::vector<RosterCard>& roster,
                      const LedgerState& ledger);

// The revoke of cards: deleted from every terminal whose ledger entry holds one of them; with everyDoor (or
// with no ledger: nullptr) from every door terminal of the list (IsDoorTerminal) as well.
CardPlan PlanCardRevoke(const std::vector<Target>& terminals, const std::vector<std::string>& cards,
                        const LedgerState* ledger, bool everyDoor);
