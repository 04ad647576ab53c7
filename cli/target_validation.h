// The dialog's checks of a target (address text, device type, composed address), before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "device_target.h"
#include "target.h"

inline constexpr std::string_view kEmptyIpMessage = "请输入终端IP地址!";
inline constexpr std::string_view kBadIpMessage = "IP格式错误,请重新输入!";
inline constexpr std::size_t kMaxIpCharacters = 15;
inline constexpr std::size_t kMaxAddressCharacters = 15;

// Empty when the text passes the dialog's check, else the dialog's message for it. A text longer than the
// dialog's field holds is refused rather than cut, so that no address the user did not write is reached.
std::string CheckIpText(std::string_view ip);

// The address text of "设置房号": type code, area, building, unit, room and device number, joined.
std::string ComposeAddressText(const Target& target);

// Empty when the address fields hold only digits (all the dialog's fields accept) and the composed text
// fits its 15 characters; else why not.
std::string CheckAddress(const Target& target);

// Fills target.error with the first problem found and turns a device-type name into its code;
// needsAddress for "set-address" only.
void ValidateTarget(Target& target, bool needsAddress);

// The protocol's view of a good target.
DeviceTarget MakeDeviceTarget(const Target& target);
