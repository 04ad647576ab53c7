// The door-access delays as the dialog shows and reads them.
#include "delay_text.h"

#include <cwchar>
#include <limits>

std::int32_t DecimalToInt32(const wchar_t* text) {
  if (text == nullptr) return 0;
  // long long holds every value that a 32-bit conversion must clamp; wcstoll clamps what is beyond.
  const long long value = std::wcstoll(text, nullptr, 10);
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

bool ReadDelay(const std::wstring& text, std::int32_t minimum, std::int32_t maximum, std::int32_t& value) {
  if (text.size() > kDelayTextMaxChars) return false;
  const std::int32_t converted = DecimalToInt32(text.c_str());
  if (converted < minimum || converted > maximum) return false;
  value = converted;
  return true;
}

std::wstring DelayToText(std::int32_t value) { return std::to_wstring(value); }
