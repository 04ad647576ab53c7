// The terminal's address text: device-type code, area, building, unit, room and device number.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "terminal_address.h"

namespace app {

// Room for 15 characters and the terminator, the size that the terminals accept.
inline constexpr std::size_t kAddressTextUnits = 16;
using AddressText = std::array<char16_t, kAddressTextUnits>;

struct AddressFields {
  std::wstring area;
  std::wstring building;
  std::wstring unit;
  std::wstring room;
  std::wstring deviceNumber;
};

// The code followed by the five fields as typed, without separators or padding. False (and out
// left empty) when the whole text needs more than 15 characters: it is never cut.
bool ComposeAddressText(const char16_t* typeCode, const AddressFields& fields, AddressText& out);

}  // namespace app
