// The terminal's address text from the dialog's fields, by the shared rule of the address text.
#include "address_text.h"

#include "protocol_text.h"

namespace app {

bool ComposeAddressText(const char16_t* typeCode, const AddressFields& fields, AddressText& out) {
  out.fill(u'\0');
  const std::u16string area = ToProtocolText(fields.area), building = ToProtocolText(fields.building),
                       unit = ToProtocolText(fields.unit), room = ToProtocolText(fields.room),
                       number = ToProtocolText(fields.deviceNumber);
  const std::optional<std::u16string> text = ComposeAddressUnits(
      typeCode != nullptr ? std::u16string_view(typeCode) : std::u16string_view(), {area, building, unit, room, number});
  return text && CopyUnits(text->c_str(), out.data(), out.size());
}

}  // namespace app
