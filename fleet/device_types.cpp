// Lookup of device types by code or by name.
#include "device_types.h"

#include <iterator>

// The lookups all read the constant kDeviceTypes table. Here the index is checked against its five
// entries, so 4 gives code "7" while 5 and -1 give nullptr; the pointer stays valid for the whole
// run.
const DeviceType* DeviceTypeAt(int listIndex) {
  if (listIndex < 0 || listIndex >= static_cast<int>(std::size(kDeviceTypes))) return nullptr;
  return &kDeviceTypes[listIndex];
}

std::optional<std::string> DeviceTypeCodeOf(std::string_view text) {
  for (const DeviceType& type : kDeviceTypes) {
    if (text == type.code || text == type.name) return std::string(type.code);
  }
  return std::nullopt;
}

std::string DeviceTypeName(std::string_view code) {
  for (const DeviceType& type : kDeviceTypes) {
    if (code == type.code) return std::string(type.name);
  }
  return std::string(code);
}

std::string DeviceTypeChoices() {
  std::string codes;
  std::string names;
  for (const DeviceType& type : kDeviceTypes) {
    // Testing codes alone is enough, since both strings grow together.
    if (!codes.empty()) codes += '/', names += '/';
    codes += type.code;
    names += type.name;
  }
  return codes + " or " + names;
}
