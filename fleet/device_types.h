// The five device types of an installation, by the dialog's name and by the code sent in every command header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct DeviceType {
  std::string_view name;  // as listed in the dialog's device-type combo box
  std::string_view code;  // the DeviceTypeCode
};

// In the order of the dialog's list; the codes are not consecutive (3 is followed by 6).
inline constexpr DeviceType kDeviceTypes[] = {
    {"室内分机", "1"}, {"单元门口机", "2"}, {"别墅机", "3"}, {"保安机", "6"}, {"围墙机", "7"},
};

inline constexpr std::string_view kDefaultDeviceTypeCode = "2";  // 单元门口机

// The type at a position of the dialog's list (0 to 4); nullptr for any other position, no selection (-1)
// included.
const DeviceType* DeviceTypeAt(int listIndex);

// Accepts a code ("1", "2", "3", "6", "7") or a name ("单元门口机" …); nothing for anything else.
std::optional<std::string> DeviceTypeCodeOf(std::string_view text);
// The dialog's name of a code, or the code itself when it names no type.
std::string DeviceTypeName(std::string_view code);
// "1/2/3/6/7 or 室内分机/单元门口机/…", for error messages.
std::string DeviceTypeChoices();
