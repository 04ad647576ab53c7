// The door-access delays as the dialog shows and reads them: short decimal texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The delay fields are read into room for three characters; longer texts are refused, not cut.
inline constexpr std::size_t kDelayTextMaxChars = 3;

inline constexpr std::int32_t kUnlockDelayMin = 1;
inline constexpr std::int32_t kUnlockDelayMax = 150;
inline constexpr std::int32_t kSensorDelayMin = 1;
inline constexpr std::int32_t kSensorDelayMax = 99;

// Base-10 conversion as the C library does it: leading white space skipped, one optional sign,
// digits up to the first other character. No digits give 0; values beyond the signed 32-bit
// range give the nearest limit.
std::int32_t DecimalToInt32(const wchar_t* text);

// True with the converted value when the text has at most three characters and converts to a
// value within minimum to maximum.
bool ReadDelay(const std::wstring& text, std::int32_t minimum, std::int32_t maximum, std::int32_t& value);

// Decimal text with a leading "-" for negative values, no padding. Shown whole, however long.
std::wstring DelayToText(std::int32_t value);
