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

// Digits only by now: one unit per byte.
std::u16string Units(std::string_view digits) { return std::u16string(digits.begin(), digits.end()); }

// Sets only the problem and its text; callers add what else the wording needs, such as doorField,
// before passing it to Refuse.
TargetFault FaultOf(TargetProblem problem, std::string text = {}) {
  TargetFault fault;
  fault.problem = problem;
  fault.text = std::move(text);
  return fault;
}

const char* DoorFieldName(DoorField field) {
  switch (field) {
    case DoorField::UnlockLevel: return "unlock level";
    case DoorField::UnlockDelay: return "unlock delay";
    case DoorField::SensorMode: return "sensor mode";
    case DoorField::SensorDelay: return "sensor delay";
  }
  return "";
}

// halvanectl's option that gives the field's value for the whole job.
const char* DoorOption(DoorField field) {
  switch (field) {
    case DoorField::UnlockLevel: return "--unlock-level";
    case DoorField::UnlockDelay: return "--unlock-delay";
    case DoorField::SensorMode: return "--sensor-mode";
    case DoorField::SensorDelay: return "--sensor-delay";
  }
  return "";
}

// Wording only: ReadDoorTexts makes the actual check, so a changed range there has to be repeated
// here.
const char* DoorFieldRule(DoorField field) {
  switch (field) {
    case DoorField::UnlockLevel: return "0, 1, 低电平 or 高电平";
    case DoorField::UnlockDelay: return "1-150";
    case DoorField::SensorMode: return "0, 1, 禁用 or 启用";
    case DoorField::SensorDelay: return "1-99";
  }
  return "";
}

// The first of two targets with one address: its line when both are rows of the same file, else its source.
TargetFault DuplicateOf(const Target& first, const Target& second) {
  TargetFault fault;
  fault.problem = TargetProblem::Duplicate;
  fault.text = first.source;
  fault.count = first.line;
  // Without a line, TargetFaultText falls back to the text: a file row that repeats the second
  // --ip target reads "duplicate of --ip #2", since a bare line number would mean nothing there.
  if (first.line > 0 && second.line > 0) fault.line = first.line;
  return fault;
}

}  // namespace

// Signs, spaces and points fail. Because an empty text passes, AddressFault accepts address parts
// that were left out.
bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const char* AddressPartName(AddressPart part) {
  switch (part) {
    case AddressPart::Area: return "area";
    case AddressPart::Building: return "building";
    case AddressPart::Unit: return "unit";
    case AddressPart::Room: return "room";
    case AddressPart::DeviceNumber: return "device number";
  }
  return "";
}

Expected<void> CheckIpText(std::string_view ip) {
  if (ip.empty()) return Failure{std::string(kEmptyIpMessage)};
  if (!ParseIPv4Text(ip)) return Failure{std::string(kBadIpMessage)};
  return {};
}

// No separators are put in, so different parts can give one text: area "1" with building "12" and
// area "11" with building "2" both start with "112" after the type code. The type must already be
// a code, or its name would be joined in.
std::string AddressTextOf(const Target& target) {
  const AddressParts& parts = target.address;
  return target.typeCode + parts.area + parts.building + parts.unit + parts.room + parts.deviceNumber;
}

// Expects typeCode to be a code already, as ValidateTarget ensures before calling. The digit check
// must come before Units, which widens byte by byte and would garble any multi-byte character.
TargetFault AddressFault(const Target& target) {
  const AddressParts& parts = target.address;
  const std::pair<AddressPart, const std::string*> fields[] = {
      {AddressPart::Area, &parts.area}, {AddressPart::Building, &parts.building}, {AddressPart::Unit, &parts.unit},
      {AddressPart::Room, &parts.room}, {AddressPart::DeviceNumber, &parts.deviceNumber},
  };
  TargetFault fault;
  // Stops at the first bad part, in the order in which the parts are joined.
  for (const auto& [part, value] : fields) {
    if (!AllDigits(*value)) {
      fault.problem = TargetProblem::AddressNotNumber;
      fault.part = part;
      fault.text = *value;
      return fault;
    }
  }
  const std::u16string area = Units(parts.area), building = Units(parts.building), unit = Units(parts.unit),
                       room = Units(parts.room), number = Units(parts.deviceNumber);
  // The limit applies to the joined text, not to single parts. A one-digit type with parts of 2,
  // 3, 2, 6 and 2 digits makes 16, one over 15, so count is 16 and limit 15. Bytes equal units
  // here because everything is digits.
  if (!ComposeAddressUnits(Units(target.typeCode), {area, building, unit, room, number})) {
    fault.problem = TargetProblem::AddressTooLong;
    fault.text = AddressTextOf(target);
    fault.count = fault.text.size();
    fault.limit = kMaxAddressTextUnits;
  }
  return fault;
}

Expected<void> CheckAddress(const Target& target) {
  const TargetFault fault = AddressFault(target);
  if (fault.problem != TargetProblem::None) return Failure{TargetFaultText(fault)};
  return {};
}

// Which fields are read depends on the problem: count and limit are characters for AddressTooLong
// but fields for ExtraFields, and NoRoute expects its text to be fully worded already.
std::string TargetFaultText(const TargetFault& fault) {
  switch (fault.problem) {
    case TargetProblem::None: return std::string();
    case TargetProblem::EmptyIp: return std::string(kEmptyIpMessage);
    case TargetProblem::BadIp: return std::string(kBadIpMessage) + " (" + fault.text + ")";
    case TargetProblem::UnknownType: return "device type '" + fault.text + "' is none of " + DeviceTypeChoices();
    case TargetProblem::AddressNotNumber: return std::string(AddressPartName(fault.part)) + " '" + fault.text + "' is not a number";
    case TargetProblem::AddressTooLong:
      return "address text " + fault.text + " has " + std::to_string(fault.count) + " characters, at most " +
             std::to_string(fault.limit) + " fit";
    case TargetProblem::ExtraFields:
      return "has " + std::to_string(fault.count) + " fields, the header names " + std::to_string(fault.limit);
    case TargetProblem::Duplicate:
      return "duplicate of " + (fault.line > 0 ? "line " + std::to_string(fault.line) : fault.text);
    case TargetProblem::DoorValueMissing:
      return std::string("no ") + DoorFieldName(fault.doorField) + ": give the column a value or " +
             DoorOption(fault.doorField);
    case TargetProblem::DoorValueBad:
      return std::string(DoorFieldName(fault.doorField)) + " '" + fault.text + "' is not " + DoorFieldRule(fault.doorField);
    case TargetProblem::NoRoute: return fault.text;
  }
  return std::string();
}

// The error must be worded before the fault is moved away. A nonempty error is what the other
// functions take as the sign of a refused target. An earlier error is overwritten, so callers test
// for one first.
void Refuse(Target& target, TargetFault fault) {
  target.error = TargetFaultText(fault);
  target.fault = std::move(fault);
}

void ValidateTarget(Target& target, bool needsAddress) {
  // Keeps the first problem when the target was refused before.
  if (!target.error.empty()) return;
  if (target.ip.empty()) {
    Refuse(target, FaultOf(TargetProblem::EmptyIp));
    return;
  }
  // Only success or failure is used from CheckIpText; the fault carries the typed text so that the
  // message can show it.
  if (!CheckIpText(target.ip)) {
    Refuse(target, FaultOf(TargetProblem::BadIp, target.ip));
    return;
  }
  const std::optional<std::string> code = DeviceTypeCodeOf(target.typeCode);
  if (!code) {
    Refuse(target, FaultOf(TargetProblem::UnknownType, target.typeCode));
    return;
  }
  // Must come before AddressFault, which joins this code into the address text and counts its
  // length.
  target.typeCode = *code;  // a name becomes its code
  // The dereference holds because CheckIpText has just parsed the same text. A refused IP returns
  // earlier and keeps the form the user typed.
  target.ip = FormatIPv4(*ParseIPv4Text(target.ip));
  if (needsAddress) {
    TargetFault fault = AddressFault(target);
    if (fault.problem != TargetProblem::None) Refuse(target, std::move(fault));
  }
}

void ResolveDoor(Target& target, const DoorTexts& cells, const DoorTexts& defaults) {
  // Merged into a local copy, since cells may be the target's own doorCells, which have to stay as
  // typed.
  DoorTexts texts;
  // Chosen field by field: a row with unlock delay "20" and an empty sensor delay keeps its 20 and
  // takes only the sensor delay from the job.
  for (const DoorField field : kDoorFields) {
    const std::string& own = DoorTextOf(cells, field);
    DoorTextOf(texts, field) = own.empty() ? DoorTextOf(defaults, field) : own;
  }
  if (!target.error.empty()) return;
  // Looked for before the values are read, so that an empty field is reported as missing, with the
  // option that would fill it, and not as a bad value.
  for (const DoorField field : kDoorFields) {
    if (!DoorTextOf(texts, field).empty()) continue;
    TargetFault fault = FaultOf(TargetProblem::DoorValueMissing);
    fault.doorField = field;
    Refuse(target, std::move(fault));
    return;
  }
  // Without params, reading.bad names the field at fault; the text shown is the merged one, so a
  // bad job default is reported on each good target that uses it.
  const DoorReading reading = ReadDoorTexts(texts);
  if (!reading.params) {
    TargetFault fault = FaultOf(TargetProblem::DoorValueBad, DoorTextOf(texts, reading.bad));
    fault.doorField = reading.bad;
    Refuse(target, std::move(fault));
    return;
  }
  target.door = reading.params;
}

// Compares parsed addresses, not texts, so two spellings of one address match. The order of the
// vector decides which target stays good.
void RefuseDuplicates(std::vector<Target>& targets) {
  std::unordered_map<std::uint32_t, std::size_t> firstAt;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    Target& target = targets[i];
    if (!target.error.empty()) continue;
    const std::optional<std::uint32_t> address = ParseIPv4Text(target.ip);
    if (!address) continue;
    // emplace leaves an existing entry as it is, so a third target with the address is also
    // reported as a duplicate of the first, not of the second.
    const auto [first, isNew] = firstAt.emplace(*address, i);
    if (!isNew) Refuse(target, DuplicateOf(targets[first->second], target));
  }
}

DeviceTarget MakeDeviceTarget(const Target& target) {
  DeviceTarget device;
  // Both fit: the IP is a canonical dotted quad (at most 15 characters) and the code is one digit.
  std::memcpy(device.ip, target.ip.data(), std::min(target.ip.size(), sizeof device.ip - 1));
  // Stops one short of the array's end, leaving the last unit as DeviceTarget initialized it. The
  // step through unsigned char keeps a byte above 127 from being sign-extended.
  for (std::size_t i = 0; i < target.typeCode.size() && i + 1 < std::size(device.typeCode); ++i) {
    device.typeCode[i] = static_cast<char16_t>(static_cast<unsigned char>(target.typeCode[i]));
  }
  return device;
}
