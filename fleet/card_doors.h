// Which door terminals take which card: the building's rule, written once for halvanectl and the window.
#pragma once

#include <cstddef>
#include <vector>

#include "card_roster.h"
#include "target.h"

// Whether the terminal takes the card by the building's rule: a unit door station (单元门口机) takes the
// cards of rooms of its own area, building and unit; a villa unit (别墅机) the cards of its own room (area,
// building, unit and room); a main gate (围墙机) every card; indoor units (室内分机) and guard units (保安机)
// none. A door the card's row names by IP takes it too, whatever its type.
bool TakesCard(const Target& terminal, const RosterCard& card);

// Whether a terminal of this type holds cards at all (单元门口机, 别墅机, 围墙机): a revoke without a ledger
// goes to every such terminal.
bool IsDoorTerminal(const Target& terminal);

// The positions in cards of the cards the terminal takes, in order.
std::vector<std::size_t> CardsForDoor(const Target& terminal, const std::vector<RosterCard>& cards);
// For each terminal (in order), the positions in cards of the cards it takes.
std::vector<std::vector<std::size_t>> CardsForDoors(const std::vector<Target>& terminals,
                                                    const std::vector<RosterCard>& cards);
