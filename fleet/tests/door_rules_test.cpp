// The door delays: C-library decimal conversion, the three-character limit and the ranges, for the dialog
// (UTF-16 field text) and halvanectl (UTF-8 options) alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "door_rules.h"

namespace {

// Reading stops at the first character that is no digit, a text without a number gives 0, and a
// value out of range becomes the nearest limit: 2147483648 gives 2147483647.
TEST(DecimalToInt32, ConvertsLikeTheCLibrary) {
  struct {
    const char16_t* text;
    std::int32_t value;
  } cases[] = {
      {u"30", 30},         {u"12a", 12},      {u" 12", 12},      {u"\t7", 7},       {u"+12", 12},
      {u"-5", -5},         {u"abc", 0},       {u"", 0},          {u"-", 0},         {u"0012", 12},
      {u"2147483647", std::numeric_limits<std::int32_t>::max()},
      {u"2147483648", std::numeric_limits<std::int32_t>::max()},
      {u"99999999999999999999999", std::numeric_limits<std::int32_t>::max()},
      {u"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {u"-2147483649", std::numeric_limits<std::int32_t>::min()},
  };
  // The row is named by its index, found by pointer subtraction, so c must stay a reference into
  // the array; a copy would lie outside it.
  for (const auto& c : cases) EXPECT_EQ(DecimalToInt32(c.text), c.value) << "case " << &c - cases;
}

// Length is judged on the text as typed, before its value: "0012" fails for its four characters.
// Empty and non-numeric texts read as 0 and fail because the minimum is 1.
TEST(ReadDelay, AcceptsOnlyShortTextsWithinTheRange) {
  struct {
    const char16_t* text;
    std::int32_t minimum, maximum;
    bool accepted;
    std::int32_t value;
  } cases[] = {
      {u"150", kUnlockDelayMin, kUnlockDelayMax, true, 150},
      {u"1", kUnlockDelayMin, kUnlockDelayMax, true, 1},
      {u"151", kUnlockDelayMin, kUnlockDelayMax, false, 0},
      {u"0", kUnlockDelayMin, kUnlockDelayMax, false, 0},
      {u"-5", kUnlockDelayMin, kUnlockDelayMax, false, 0},
      {u"", kUnlockDelayMin, kUnlockDelayMax, false, 0},
      {u"abc", kUnlockDelayMin, kUnlockDelayMax, false, 0},
      {u"12a", kUnlockDelayMin, kUnlockDelayMax, true, 12},
      {u" 12", kUnlockDelayMin, kUnlockDelayMax, true, 12},
      {u"+12", kUnlockDelayMin, kUnlockDelayMax, true, 12},
      {u"0012", kUnlockDelayMin, kUnlockDelayMax, false, 0},  // four characters, although 12 is in range
      {u"12  ", kUnlockDelayMin, kUnlockDelayMax, false, 0},
      {u"99", kSensorDelayMin, kSensorDelayMax, true, 99},
      {u"100", kSensorDelayMin, kSensorDelayMax, false, 0},
  };
  for (const auto& c : cases) {
    const std::optional<std::int32_t> value = ReadDelay(c.text, c.minimum, c.maximum);
    EXPECT_EQ(value.has_value(), c.accepted) << "case " << &c - cases;
    // The 0 in refused rows is only a filler and is not compared. Checking value again avoids
    // reading an empty optional, since the EXPECT above does not end the test.
    if (c.accepted && value) {
      EXPECT_EQ(*value, c.value) << "case " << &c - cases;
    }
  }
}

// No range applies here, so "0" and "-5" pass; only a fourth character, as in "1500", gives no
// value.
TEST(ConvertDelayText, ConvertsLikeTheDialogWithinItsThreeCharacters) {
  const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
      {"150", 150}, {"99", 99}, {"0", 0}, {"-5", -5}, {"", 0}, {"abc", 0}, {"12a", 12},
      {" 12", 12},  {"+12", 12}, {"1500", std::nullopt}, {"  12", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ConvertDelayText(text), value) << "'" << text << "'";
}

// The three-character limit holds for input alone: the smallest value comes out with all eleven
// characters.
TEST(DelayToText, ShowsTheWholeValue) {
  EXPECT_EQ(DelayToText(30), u"30");
  EXPECT_EQ(DelayToText(-99), u"-99");
  EXPECT_EQ(DelayToText(1000), u"1000");
  EXPECT_EQ(DelayToText(std::numeric_limits<std::int32_t>::min()), u"-2147483648");
}

}  // namespace
