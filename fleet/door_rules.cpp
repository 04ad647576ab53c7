// The door-access values: one conversion of the delay texts for the dialog and halvanectl alike.
#include "door_rules.h"

#include <fmt/format.h>

#include <limits>

#include "utf_text.h"

using protocol::DoorParams;
using protocol::Utf8ToUtf16;

namespace {

// The space and the five control characters from tab to carriage return. A full-width space is not
// among them, so it ends the conversion.
bool IsCSpace(char16_t unit) { return unit == u' ' || (unit >= u'\t' && unit <= u'\r'); }

}  // namespace

std::int32_t DecimalToInt32(std::u16string_view text) {
  // Both limits are held in 64 bits so that kMax + 1 and the comparisons below cannot overflow.
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  // Steps past either sign but only "-" sets negative. A second sign is no digit, so "+-5" gives
  // 0.
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // Beyond the 32-bit range the value only clamps: stop growing it once it is past.
    if (value <= kMax + 1) value = value * 10 + (text[i] - u'0');
  }
  // The loop lets value reach at most (kMax + 1) * 10 + 9 = 21474836489, which 64 bits hold.
  // "-2147483648" becomes exactly kMin here and is not clamped.
  if (negative) value = -value;
  if (value > kMax) return static_cast<std::int32_t>(kMax);
  if (value < kMin) return static_cast<std::int32_t>(kMin);
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> ReadDelay(std::u16string_view text, std::int32_t minimum, std::int32_t maximum) {
  // Counts blanks, signs and leading zeros too: "030" passes but "0030" is refused, although both
  // convert to 30.
  if (text.size() > kDelayTextMaxChars) return std::nullopt;
  const std::int32_t converted = DecimalToInt32(text);
  // Text without digits converts to 0, which a minimum of 1 refuses; "12a" converts to 12 and can
  // pass.
  if (converted < minimum || converted > maximum) return std::nullopt;
  return converted;
}

std::optional<std::int32_t> ConvertDelayText(std::string_view text) {
  const std::optional<std::u16string> units = Utf8ToUtf16(text);
  if (!units || units->size() > kDelayTextMaxChars) return std::nullopt;
  return DecimalToInt32(*units);
}

std::u16string DelayToText(std::int32_t value) {
  const std::string digits = std::to_string(value);
  // Digits and the minus sign are ASCII, so widening char by char gives correct UTF-16.
  return std::u16string(digits.begin(), digits.end());
}

std::optional<std::int32_t> ParseChoice(std::string_view text, std::string_view first, std::string_view second) {
  if (text == "0" || text == first) return 0;
  if (text == "1" || text == second) return 1;
  return std::nullopt;
}

DoorReading ReadDoorTexts(const DoorTexts& texts) {
  DoorReading reading;
  const std::optional<std::int32_t> unlockDelay = ConvertDelayText(texts.unlockDelay);
  // The empty case is tested first because the value is read after it. "151" converts but is above
  // 150, so it is refused here.
  if (!unlockDelay || *unlockDelay < kUnlockDelayMin || *unlockDelay > kUnlockDelayMax) {
    reading.bad = DoorField::UnlockDelay;
    return reading;
  }
  const std::optional<std::int32_t> sensorDelay = ConvertDelayText(texts.sensorDelay);
  if (!sensorDelay || *sensorDelay < kSensorDelayMin || *sensorDelay > kSensorDelayMax) {
    reading.bad = DoorField::SensorDelay;
    return reading;
  }
  const std::optional<std::int32_t> level = ParseChoice(texts.unlockLevel, kUnlockLevelNames[0], kUnlockLevelNames[1]);
  if (!level) {
    reading.bad = DoorField::UnlockLevel;
    return reading;
  }
  const std::optional<std::int32_t> mode = ParseChoice(texts.sensorMode, kSensorModeNames[0], kSensorModeNames[1]);
  if (!mode) {
    reading.bad = DoorField::SensorMode;
    return reading;
  }
  DoorParams door;
  door.unlockDelay = *unlockDelay;
  door.unlockLevel = *level;
  door.sensorDelay = *sensorDelay;
  door.sensorMode = *mode;
  // Set only after all four checks pass, so a filled params means success; bad then still holds
  // its default and says nothing.
  reading.params = door;
  return reading;
}

const std::string& DoorTextOf(const DoorTexts& texts, DoorField field) {
  switch (field) {
    case DoorField::UnlockLevel: return texts.unlockLevel;
    case DoorField::UnlockDelay: return texts.unlockDelay;
    case DoorField::SensorMode: return texts.sensorMode;
    // Leaves the switch for the return below, which also gives the function a result for a value
    // outside the enum.
    case DoorField::SensorDelay: break;
  }
  return texts.sensorDelay;
}

std::string& DoorTextOf(DoorTexts& texts, DoorField field) {
  // The cast to const selects the other overload; without it this one would call itself endlessly.
  // Removing const again is valid because texts came in as non-const.
  return const_cast<std::string&>(DoorTextOf(static_cast<const DoorTexts&>(texts), field));
}

// Compares field by field, so a field added to DoorParams must be added here to count.
bool SameDoorParams(const DoorParams& a, const DoorParams& b) {
  return a.unlockDelay == b.unlockDelay && a.unlockLevel == b.unlockLevel && a.sensorDelay == b.sensorDelay &&
         a.sensorMode == b.sensorMode;
}

std::string DescribeDoorParams(const DoorParams& params) {
  auto entry = [](std::int32_t index, const std::string_view (&names)[2]) {
    // Keeps the index inside the two-entry array: a level of 2 is shown as "2".
    if (index == 0 || index == 1) return std::string(names[index]);
    return std::to_string(index);  // names no entry of the dialog's list
  };
  return fmt::format("开锁延时：{} 开锁电平：{} 门磁延时：{} 门磁控制：{}", params.unlockDelay,
                     entry(params.unlockLevel, kUnlockLevelNames), params.sensorDelay,
                     entry(params.sensorMode, kSensorModeNames));
}
