// The door-access values as the dialog reads and shows them: short decimal delay texts within their ranges,
// and the names of the level and mode entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door_params.h"

// The delay fields are read into room for three characters; longer texts are refused, not cut.
inline constexpr std::size_t kDelayTextMaxChars = 3;

inline constexpr std::int32_t kUnlockDelayMin = 1;
inline constexpr std::int32_t kUnlockDelayMax = 150;
inline constexpr std::int32_t kSensorDelayMin = 1;
inline constexpr std::int32_t kSensorDelayMax = 99;

// The entries of the level and mode lists, index 0 and 1.
inline constexpr std::string_view kUnlockLevelNames[] = {"低电平", "高电平"};
inline constexpr std::string_view kSensorModeNames[] = {"禁用", "启用"};

// Base-10 conversion as the C library does it: leading white space skipped, one optional sign, digits up
// to the first other character. No digits give 0; values beyond the signed 32-bit range give the nearest
// limit.
std::int32_t DecimalToInt32(std::u16string_view text);

// The converted value when the text has at most three characters and converts to a value within minimum
// to maximum; nothing otherwise.
std::optional<std::int32_t> ReadDelay(std::u16string_view text, std::int32_t minimum, std::int32_t maximum);

// The same conversion of UTF-8 text within the three characters, without the range: nothing for a longer
// or malformed text.
std::optional<std::int32_t> ConvertDelayText(std::string_view text);

// Decimal text with a leading "-" for negative values, no padding. Shown whole, however long.
std::u16string DelayToText(std::int32_t value);

// 0/1 or an entry's name ("低电平"/"高电平", "禁用"/"启用"); nothing for anything else.
std::optional<std::int32_t> ParseChoice(std::string_view text, std::string_view first, std::string_view second);

// The four door fields, as a list's columns and the job's options name them.
enum class DoorField { UnlockLevel, UnlockDelay, SensorMode, SensorDelay };
inline constexpr DoorField kDoorFields[] = {DoorField::UnlockLevel, DoorField::UnlockDelay, DoorField::SensorMode,
                                            DoorField::SensorDelay};

// The door fields as typed: "0"/"1" or an entry's name for the level and mode, decimal text for the delays.
struct DoorTexts {
  std::string unlockLevel;
  std::string unlockDelay;
  std::string sensorMode;
  std::string sensorDelay;
};

// The dialog's check of the four texts, in its order (the unlock delay, the sensor delay, the level, the
// mode): the parameters, or the first field it refuses.
struct DoorReading {
  std::optional<protocol::DoorParams> params;
  DoorField bad = DoorField::UnlockDelay;  // when params is empty
};
DoorReading ReadDoorTexts(const DoorTexts& texts);

// The text of one field.
const std::string& DoorTextOf(const DoorTexts& texts, DoorField field);
std::string& DoorTextOf(DoorTexts& texts, DoorField field);

bool SameDoorParams(const protocol::DoorParams& a, const protocol::DoorParams& b);

// "开锁延时：30 开锁电平：高电平 门磁延时：10 门磁控制：禁用", as the dialog's door group shows a reading.
std::string DescribeDoorParams(const protocol::DoorParams& params);
