// The checks of a target (address text, device type, composed address) before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device_target.h"
#include "dialog_words.h"
#include "expected.h"
#include "target.h"

// Fine when the text names an IPv4 address, else the dialog's message for it. Stricter than the dialog's
// shape check: a group above 255 or an empty group ("127.0.0.300", "1..2.3") is bad input, so nothing is
// sent to an address the user did not mean. Groups are decimal ("127.0.0.010" is 127.0.0.10).
protocol::Expected<void> CheckIpText(std::string_view ip);

// The address text of "设置房号": type code, area, building, unit, room and device number, joined.
std::string AddressTextOf(const Target& target);

// Fine when the address fields hold only digits (all the dialog's fields accept) and the composed text
// fits its 15 characters; else why not.
protocol::Expected<void> CheckAddress(const Target& target);
// The same, typed: TargetProblem::None when the address is good.
TargetFault AddressFault(const Target& target);

// halvanectl's words for why a target is refused: "device type 'x' is none of …", "duplicate of line 3".
std::string TargetFaultText(const TargetFault& fault);
// Marks the target bad: its fault, and its error in halvanectl's words.
void Refuse(Target& target, TargetFault fault);

// Fills target.error with the first problem found, turns a device-type name into its code and the IP into
// its canonical text; needsAddress for "set-address" only.
void ValidateTarget(Target& target, bool needsAddress);

// A job that sets doors: the target's door parameters from its own texts (cells), an empty one taking the
// job's (defaults), checked by the dialog's rules; a good target whose values are missing or bad is refused.
void ResolveDoor(Target& target, const DoorTexts& cells, const DoorTexts& defaults);

// Refuses every good target whose address a good target before it already names ("duplicate of line 3"):
// two exchanges with one terminal at once would race, and a roll-out must not reach a terminal twice.
void RefuseDuplicates(std::vector<Target>& targets);

// Whether the text is decimal digits only (an empty text is).
bool AllDigits(std::string_view text);

// halvanectl's name of an address part: "area", "building", "unit", "room", "device number".
const char* AddressPartName(AddressPart part);

// The protocol's view of a good target.
protocol::DeviceTarget MakeDeviceTarget(const Target& target);
