// The dialog's own words for bad input, shared by the dialog's message boxes and halvanectl's messages.
#pragma once

#include <string_view>

inline constexpr std::string_view kEmptyIpMessage = "请输入终端IP地址!";
inline constexpr std::string_view kBadIpMessage = "IP格式错误,请重新输入!";
inline constexpr std::string_view kNoDeviceTypeMessage = "请选择设备类型!";
inline constexpr std::string_view kLongAddressMessage = "房号过长,请检查输入!";
inline constexpr std::string_view kBadDoorParamsMessage = "参数错误!";
inline constexpr std::string_view kEmptyCardMessage = "卡号为空,请输入卡号!";
inline constexpr std::string_view kLongCardMessage = "卡号过长,请检查输入!";
// Followed directly by the file's path.
inline constexpr std::string_view kMissingSoftwareMessage = "升级文件不存在!";
inline constexpr std::string_view kMissingNetworkTableMessage = "网络配置表不存在!";
