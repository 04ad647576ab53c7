// The inputs an operation shares across all its targets, checked the dialog's way before anything is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli_options.h"
#include "operations.h"

inline constexpr std::string_view kBadDoorParamsMessage = "参数错误!";
inline constexpr std::string_view kEmptyCardMessage = "卡号为空,请输入卡号!";
inline constexpr std::string_view kMissingSoftwareMessage = "升级文件不存在!";
inline constexpr std::string_view kMissingNetworkTableMessage = "网络配置表不存在!";

// The dialog's conversion of a delay text: leading blanks, one optional sign, then digits up to the first
// other character. The dialog's field holds three characters, so a longer text is refused (nothing).
std::optional<std::int32_t> ConvertDelayText(std::string_view text);

// 0/1 or the dialog's entry names ("低电平"/"高电平", "禁用"/"启用").
std::optional<std::int32_t> ParseChoice(std::string_view text, std::string_view first, std::string_view second);

// Fills input (and fileStorage, which input then points at). Empty on success, else the message to show;
// nothing has been sent either way.
std::string PrepareInput(const CliOptions& options, OperationInput& input, std::vector<std::uint8_t>& fileStorage);
