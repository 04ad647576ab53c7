// Checks of a named terminal, in the order the dialog makes them.
#include "target_validation.h"

#include <algorithm>
#include <cstring>

#include "device_types.h"
#include "target_checks.h"
#include "utf_text.h"

namespace {

// Decides whether a named terminal may be contacted and prepares it for sending. ValidateTarget
// checks the IP text, then the device type, then the address if needed, and stops at the first
// problem, so an empty error afterwards marks a good target. MakeDeviceTarget relies on those
// checks having passed. An empty text counts as all digits, which lets an empty address field
// through.
bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string CheckIpText(std::string_view ip) {
  if (ip.empty()) return std::string(kEmptyIpMessage);
  // Text that is not valid UTF-8 yields no units and is refused like a malformed address. The
  // length is counted in UTF-16 units.
  const std::optional<std::u16string> units = Utf8ToUtf16(ip);
  if (!units || units->size() > kMaxIpCharacters || !IsDottedQuad(std::u16string_view(*units))) {
    return std::string(kBadIpMessage);
  }
  return {};
}

std::string ComposeAddressText(const Target& target) {
  const AddressParts& parts = target.address;
  // Type 2 with the default fields gives "2010101010101", 13 characters, two short of the limit.
  return target.typeCode + parts.area + parts.building + parts.unit + parts.room + parts.deviceNumber;
}

std::string CheckAddress(const Target& target) {
  const AddressParts& parts = target.address;
  const std::pair<const char*, const std::string*> fields[] = {
      {"area", &parts.area}, {"building", &parts.building}, {"unit", &parts.unit},
      {"room", &parts.room}, {"device number", &parts.deviceNumber},
  };
  for (const auto& [name, value] : fields) {
    if (!AllDigits(*value)) return std::string(name) + " '" + *value + "' is not a number";
  }
  const std::string text = ComposeAddressText(target);
  if (text.size() > kMaxAddressCharacters) {
    return "address text " + text + " has " + std::to_string(text.size()) + " characters, at most " +
           std::to_string(kMaxAddressCharacters) + " fit";
  }
  return {};
}

void ValidateTarget(Target& target, bool needsAddress) {
  // An error set earlier, such as while reading a list, is kept and the target is not looked at
  // further.
  if (!target.error.empty()) return;
  target.error = CheckIpText(target.ip);
  if (!target.error.empty()) {
    if (!target.ip.empty()) target.error += " (" + target.ip + ")";
    return;
  }
  const std::optional<std::string> code = DeviceTypeCodeOf(target.typeCode);
  if (!code) {
    target.error = "device type '" + target.typeCode + "' is none of " + DeviceTypeChoices();
    return;
  }
  target.typeCode = *code;  // a name becomes its code
  // Must follow the line above: the address text begins with the type code, and a name in its
  // place would spoil the length check.
  if (needsAddress) target.error = CheckAddress(target);
}

DeviceTarget MakeDeviceTarget(const Target& target) {
  DeviceTarget device;
  // Both fit: the IP passed its 15-character check and the code is one digit.
  std::memcpy(device.ip, target.ip.data(), std::min(target.ip.size(), sizeof device.ip - 1));
  for (std::size_t i = 0; i < target.typeCode.size() && i + 1 < std::size(device.typeCode); ++i) {
    // Going through unsigned char keeps a negative char from widening to a value such as 0xFFE9.
    device.typeCode[i] = static_cast<char16_t>(static_cast<unsigned char>(target.typeCode[i]));
  }
  return device;
}
