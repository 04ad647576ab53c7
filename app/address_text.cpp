// The terminal's address text: device-type code and the five address fields.
#include "address_text.h"

#include "protocol_text.h"

bool ComposeAddressText(const char16_t* typeCode, const AddressFields& fields, AddressText& out) {
  out.fill(u'\0');
  std::u16string text = typeCode != nullptr ? std::u16string(typeCode) : std::u16string();
  for (const std::wstring* field : {&fields.area, &fields.building, &fields.unit, &fields.room, &fields.deviceNumber}) {
    text += ToProtocolText(*field);
  }
  return CopyUnits(text.c_str(), out.data(), out.size());
}
