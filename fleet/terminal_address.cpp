// Joining the address text, refused whole when too long.
#include "terminal_address.h"

std::optional<std::u16string> ComposeAddressUnits(std::u16string_view typeCode, const AddressTextParts& parts) {
  std::u16string text(typeCode);
  for (const std::u16string_view field : {parts.area, parts.building, parts.unit, parts.room, parts.deviceNumber}) {
    text += field;
  }
  if (text.size() > kMaxAddressTextUnits) return std::nullopt;
  return text;
}
