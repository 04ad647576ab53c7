// The building's rule of which door terminals take which card, by device type and address parts.
#include "card_doors.h"

#include <optional>

#include "ipv4_text.h"

namespace {

// The type codes of device_types.h that the rule names.
constexpr std::string_view kUnitStation = "2";  // 单元门口机
constexpr std::string_view kVilla = "3";        // 别墅机
constexpr std::string_view kGate = "7";         // 围墙机

bool NamesDoor(const RosterCard& card, std::optional<std::uint32_t> terminal) {
  if (!terminal || card.doors.empty()) return false;
  for (const std::string& door : card.doors) {
    // As numbers: the row may write 127.0.0.010 for the list's 127.0.0.10.
    if (protocol::ParseIPv4Text(door) == terminal) return true;
  }
  return false;
}

// The rule of the terminal's type alone, without the doors a row names.
bool TypeTakes(const Target& terminal, const RosterCard& card) {
  const std::string& type = terminal.typeCode;
  if (type == kGate) return true;
  if (!card.room) return false;
  const AddressParts& at = terminal.address;
  const CardRoom& room = *card.room;
  // Parts compare as text, as the terminals compare the address texts they are set to.
  const bool sameUnit = at.area == room.area && at.building == room.building && at.unit == room.unit;
  if (type == kUnitStation) return sameUnit;
  if (type == kVilla) return sameUnit && at.room == room.room;
  return false;
}

}  // namespace

bool TakesCard(const Target& terminal, const RosterCard& card) {
  return TypeTakes(terminal, card) || NamesDoor(card, protocol::ParseIPv4Text(terminal.ip));
}

bool IsDoorTerminal(const Target& terminal) {
  const std::string& type = terminal.typeCode;
  return type == kUnitStation || type == kVilla || type == kGate;
}

std::vector<std::size_t> CardsForDoor(const Target& terminal, const std::vector<RosterCard>& cards) {
  std::vector<std::size_t> taken;
  const std::optional<std::uint32_t> address = protocol::ParseIPv4Text(terminal.ip);
  for (std::size_t c = 0; c < cards.size(); ++c) {
    if (TypeTakes(terminal, cards[c]) || NamesDoor(cards[c], address)) taken.push_back(c);
  }
  return taken;
}

std::vector<std::vector<std::size_t>> CardsForDoors(const std::vector<Target>& terminals,
                                                    const std::vector<RosterCard>& cards) {
  std::vector<std::vector<std::size_t>> taken;
  taken.reserve(terminals.size());
  for (const Target& terminal : terminals) taken.push_back(CardsForDoor(terminal, cards));
  return taken;
}
