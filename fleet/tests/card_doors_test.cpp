// Which door terminals take which card: unit door stations their unit's rooms, villa units their own room,
// main gates every card, indoor and guard units none, and a door a row names by its address whatever it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_doors.h"

namespace {

// Sets just the three fields the tests here depend on, and leaves the rest of the target as its
// type initialises it.
Target Terminal(std::string ip, std::string type, AddressParts address) {
  Target target;
  target.ip = std::move(ip);
  target.typeCode = std::move(type);
  target.address = std::move(address);
  return target;
}

// The parts stay text, so leading zeros survive: "03" and "3" are different units to the
// comparison tested below.
AddressParts At(std::string area, std::string building, std::string unit, std::string room) {
  AddressParts parts;
  parts.area = std::move(area);
  parts.building = std::move(building);
  parts.unit = std::move(unit);
  parts.room = std::move(room);
  return parts;
}

// The cards made here share one number, so a test can tell them apart only by their position in
// the list. Without doors, the room and the terminal's type alone decide.
RosterCard Card(std::optional<CardRoom> room, std::vector<std::string> doors = {}) {
  RosterCard card;
  card.number = "10000001";
  card.room = std::move(room);
  card.doors = std::move(doors);
  return card;
}

// Taking a card and being a door terminal are separate columns because they can differ: a guard
// unit that the row names takes the card and is still no door terminal.
TEST(CardDoors, TheBuildingsRuleByTypeAndAddress) {
  const CardRoom room{"01", "02", "03", "0304"};
  struct Case {
    const char* kind;
    Target terminal;
    RosterCard card;
    bool takes;
    bool door;  // IsDoorTerminal
  };
  const Case cases[] = {
      {"unit station of the card's unit", Terminal("127.0.0.2", "2", At("01", "02", "03", "0101")), Card(room), true, true},
      {"unit station of another unit", Terminal("127.0.0.2", "2", At("01", "02", "04", "0304")), Card(room), false, true},
      {"unit station of another building", Terminal("127.0.0.2", "2", At("01", "01", "03", "0304")), Card(room), false, true},
      {"unit station of another area", Terminal("127.0.0.2", "2", At("02", "02", "03", "0304")), Card(room), false, true},
      {"parts compare as text: 3 is not 03", Terminal("127.0.0.2", "2", At("01", "02", "3", "0101")), Card(room), false, true},
      {"villa of the card's room", Terminal("127.0.0.3", "3", At("01", "02", "03", "0304")), Card(room), true, true},
      {"villa of another room of the unit", Terminal("127.0.0.3", "3", At("01", "02", "03", "0305")), Card(room), false, true},
      {"gate takes a card with a room", Terminal("127.0.0.7", "7", At("09", "09", "09", "0909")), Card(room), true, true},
      {"gate takes a card without one", Terminal("127.0.0.7", "7", At("01", "01", "01", "0101")), Card(std::nullopt), true, true},
      {"indoor unit of the very room", Terminal("127.0.0.1", "1", At("01", "02", "03", "0304")), Card(room), false, false},
      {"guard unit", Terminal("127.0.0.6", "6", At("01", "02", "03", "0304")), Card(room), false, false},
      {"unit station, card without a room", Terminal("127.0.0.2", "2", At("01", "01", "01", "0101")), Card(std::nullopt), false, true},
      {"villa, card without a room", Terminal("127.0.0.3", "3", At("01", "01", "01", "0101")), Card(std::nullopt), false, true},
      {"a door the row names, of another unit", Terminal("127.0.0.20", "2", At("01", "05", "01", "0101")),
       Card(room, {"127.0.0.9", "127.0.0.20"}), true, true},
      {"named as the row writes it, 127.0.0.020", Terminal("127.0.0.20", "3", At("01", "05", "01", "0101")),
       Card(std::nullopt, {"127.0.0.020"}), true, true},
      {"a guard unit the row names", Terminal("127.0.0.6", "6", At("01", "01", "01", "0101")),
       Card(std::nullopt, {"127.0.0.6"}), true, false},
      {"a row naming other doors", Terminal("127.0.0.2", "2", At("01", "05", "01", "0101")),
       Card(room, {"127.0.0.21"}), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(TakesCard(c.terminal, c.card), c.takes);
    EXPECT_EQ(IsDoorTerminal(c.terminal), c.door);
    // The whole list's reading agrees with the single one.
    const std::vector<std::vector<std::size_t>> taken = CardsForDoors({c.terminal}, {c.card});
    // This has to stop the test, since the next line reads the first element.
    ASSERT_EQ(taken.size(), 1u);
    // The only card sits at position 0, so the list is {0} when it is taken and empty otherwise.
    EXPECT_EQ(taken[0], c.takes ? std::vector<std::size_t>{0} : std::vector<std::size_t>{});
  }
}

TEST(CardDoors, EachTerminalGetsThePositionsOfItsCardsInRosterOrder) {
  const std::vector<Target> terminals = {Terminal("127.0.0.1", "2", At("01", "01", "01", "0101")),
                                         Terminal("127.0.0.2", "7", At("01", "01", "01", "0101")),
                                         Terminal("127.0.0.3", "1", At("01", "01", "01", "0101"))};
  const std::vector<RosterCard> cards = {Card(CardRoom{"01", "01", "02", "0201"}), Card(CardRoom{"01", "01", "01", "0102"}),
                                         Card(std::nullopt, {"127.0.0.3"}), Card(CardRoom{"01", "01", "01", "0901"})};
  // The unit station takes cards 1 and 3, whose rooms are in its unit. The gate takes all four,
  // card 2 included although that row names another door: naming a door adds it and does not bar
  // the rest. The indoor unit gets card 2 alone, because its address is named.
  EXPECT_EQ(CardsForDoors(terminals, cards),
            (std::vector<std::vector<std::size_t>>{{1, 3}, {0, 1, 2, 3}, {2}}));
}

}  // namespace
