// Checks of a named terminal, in the order the dialog makes them.
#include "target_validation.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "device_types.h"
#include "ipv4_text.h"
#include "terminal_address.h"

using protocol::DeviceTarget;
using protocol::Expected;
using protocol::Failure;
using protocol::FormatIPv4;
using protocol::ParseIPv4Text;

namespace {

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits only by now: one unit per byte.
std::u16string Units(std::string_view digits) { return std::u16string(digits.begin(), digits.end()); }

// "line 3" for a row of the same file, else where the first one was named.
std::string NameOfFirst(const Target& first, const Target& second) {
  if (first.line > 0 && second.line > 0) return "line " + std::to_string(first.line);
  return first.source;
}

}  // namespace

Expected<void> CheckIpText(std::string_view ip) {
  if (ip.empty()) return Failure{std::string(kEmptyIpMessage)};
  if (!ParseIPv4Text(ip)) return Failure{std::string(kBadIpMessage)};
  return {};
}

std::string ComposeAddressText(const Target& target) {
  const AddressParts& parts = target.address;
  return target.typeCode + parts.area + parts.building + parts.unit + parts.room + parts.deviceNumber;
}

Expected<void> CheckAddress(const Target& target) {
  const AddressParts& parts = target.address;
  const std::pair<const char*, const std::string*> fields[] = {
      {"area", &parts.area}, {"building", &parts.building}, {"unit", &parts.unit},
      {"room", &parts.room}, {"device number", &parts.deviceNumber},
  };
  for (const auto& [name, value] : fields) {
    if (!AllDigits(*value)) return Failure{std::string(name) + " '" + *value + "' is not a number"};
  }
  const std::u16string area = Units(parts.area), building = Units(parts.building), unit = Units(parts.unit),
                       room = Units(parts.room), number = Units(parts.deviceNumber);
  if (!ComposeAddressUnits(Units(target.typeCode), {area, building, unit, room, number})) {
    const std::string text = ComposeAddressText(target);
    return Failure{"address text " + text + " has " + std::to_string(text.size()) + " characters, at most " +
                   std::to_string(kMaxAddressTextUnits) + " fit"};
  }
  return {};
}

void ValidateTarget(Target& target, bool needsAddress) {
  if (!target.error.empty()) return;
  target.error = CheckIpText(target.ip).error();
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
  target.ip = FormatIPv4(*ParseIPv4Text(target.ip));
  if (needsAddress) target.error = CheckAddress(target).error();
}

void RefuseDuplicates(std::vector<Target>& targets) {
  std::unordered_map<std::uint32_t, std::size_t> firstAt;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    Target& target = targets[i];
    if (!target.error.empty()) continue;
    const std::optional<std::uint32_t> address = ParseIPv4Text(target.ip);
    if (!address) continue;
    const auto [first, isNew] = firstAt.emplace(*address, i);
    if (!isNew) target.error = "duplicate of " + NameOfFirst(targets[first->second], target);
  }
}

DeviceTarget MakeDeviceTarget(const Target& target) {
  DeviceTarget device;
  // Both fit: the IP is a canonical dotted quad (at most 15 characters) and the code is one digit.
  std::memcpy(device.ip, target.ip.data(), std::min(target.ip.size(), sizeof device.ip - 1));
  for (std::size_t i = 0; i < target.typeCode.size() && i + 1 < std::size(device.typeCode); ++i) {
    device.typeCode[i] = static_cast<char16_t>(static_cast<unsigned char>(target.typeCode[i]));
  }
  return device;
}
