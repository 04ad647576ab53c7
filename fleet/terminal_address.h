// The terminal's address text of "设置房号": device-type code, area, building, unit, room and device number.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The terminals take at most 15 characters (16 units with the terminator).
inline constexpr std::size_t kMaxAddressTextUnits = 15;

struct AddressTextParts {
  std::u16string_view area;
  std::u16string_view building;
  std::u16string_view unit;
  std::u16string_view room;
  std::u16string_view deviceNumber;
};

// The code followed by the five fields as typed, without separators or padding. Nothing when the whole
// text needs more than 15 characters: it is never cut, since a cut address would name another room.
std::optional<std::u16string> ComposeAddressUnits(std::u16string_view typeCode, const AddressTextParts& parts);
