// The door delays: C-library decimal conversion, the three-character limit and the ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "delay_text.h"

namespace {

// Pins down how delay texts become numbers and numbers become text again. The first test covers
// the bare conversion, the second the reader that adds a length limit, a range and a rule for its
// output argument, and the third the formatter, which has no such limits. The tables use EXPECT
// checks, so one failing row does not hide the rows after it, and the quoted text identifies the
// row.
TEST(DecimalToInt32, ConvertsLikeTheCLibrary) {
  // Leading blanks and one sign are taken, the first other non-digit ends the number, and a text
  // without digits gives 0. Values out of range stick at the nearest limit: 2147483648 is one too
  // many and yields 2147483647.
  struct {
    const wchar_t* text;
    std::int32_t value;
  } cases[] = {
      {L"30", 30},         {L"12a", 12},      {L" 12", 12},      {L"\t7", 7},       {L"+12", 12},
      {L"-5", -5},         {L"abc", 0},       {L"", 0},          {L"-", 0},         {L"0012", 12},
      {L"2147483647", std::numeric_limits<std::int32_t>::max()},
      {L"2147483648", std::numeric_limits<std::int32_t>::max()},
      {L"99999999999999999999999", std::numeric_limits<std::int32_t>::max()},
      {L"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {L"-2147483649", std::numeric_limits<std::int32_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(DecimalToInt32(c.text), c.value) << "text \"" << c.text << "\"";
}

TEST(ReadDelay, AcceptsOnlyShortTextsWithinTheRange) {
  struct {
    const wchar_t* text;
    std::int32_t minimum, maximum;
    bool accepted;
    std::int32_t value;
  } cases[] = {
      {L"150", kUnlockDelayMin, kUnlockDelayMax, true, 150},
      {L"1", kUnlockDelayMin, kUnlockDelayMax, true, 1},
      {L"151", kUnlockDelayMin, kUnlockDelayMax, false, 0},
      {L"0", kUnlockDelayMin, kUnlockDelayMax, false, 0},
      {L"-5", kUnlockDelayMin, kUnlockDelayMax, false, 0},
      {L"", kUnlockDelayMin, kUnlockDelayMax, false, 0},
      {L"abc", kUnlockDelayMin, kUnlockDelayMax, false, 0},
      {L"12a", kUnlockDelayMin, kUnlockDelayMax, true, 12},
      {L" 12", kUnlockDelayMin, kUnlockDelayMax, true, 12},
      {L"+12", kUnlockDelayMin, kUnlockDelayMax, true, 12},
      {L"0012", kUnlockDelayMin, kUnlockDelayMax, false, 0},  // four characters, although 12 is in range
      {L"12  ", kUnlockDelayMin, kUnlockDelayMax, false, 0},
      {L"99", kSensorDelayMin, kSensorDelayMax, true, 99},
      {L"100", kSensorDelayMin, kSensorDelayMax, false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -77, so even a stray write of 0 on refusal is noticed.
    std::int32_t value = -77;
    EXPECT_EQ(ReadDelay(c.text, c.minimum, c.maximum, value), c.accepted) << "text \"" << c.text << "\"";
    const std::int32_t expected = c.accepted ? c.value : -77;  // a refused text leaves the value alone
    EXPECT_EQ(value, expected) << "text \"" << c.text << "\"";
  }
}

TEST(DelayToText, ShowsTheWholeValue) {
  EXPECT_EQ(DelayToText(30), L"30");
  EXPECT_EQ(DelayToText(-99), L"-99");
  EXPECT_EQ(DelayToText(1000), L"1000");
  // The minimum has no positive counterpart in 32 bits, so a formatter that negates first would
  // fail here.
  EXPECT_EQ(DelayToText(std::numeric_limits<std::int32_t>::min()), L"-2147483648");
}

}  // namespace
