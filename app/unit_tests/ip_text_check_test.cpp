// The IP field's shape check, over the texts that installers type.
#include <gtest/gtest.h>

#include "ip_text_check.h"

using app::IsDottedQuad;

namespace {

// Runs a table of texts through IsDottedQuad and prints a row's reason when its verdict is wrong.
// The rows describe a shape, not a valid address: three dots, digits between them, at most three
// to a group and no dot at either end. Null is tested apart from the table.
struct IpCase {
  const wchar_t* text;
  bool accepted;
  const char* why;
};

// Only middle groups may be empty: "1...3" still has its three dots and a digit at each end.
// U+FF11 is a decimal digit in Unicode, so a check by character category would wrongly take it.
const IpCase kCases[] = {
    {L"192.168.1.2", true, "the default address"},
    {L"127.0.0.1", true, "loopback"},
    {L"01.002.3.4", true, "leading zeros are digits like any other"},
    {L"999.999.999.999", true, "group values are not checked"},
    {L"1..2.3", true, "an empty group between dots passes"},
    {L"1...3", true, "two empty groups pass"},
    {L"", false, "empty"},
    {L"   ", false, "only spaces"},
    {L".1.2.3", false, "starts with a dot"},
    {L"1.2.3.", false, "ends with a dot"},
    {L"1.2.3", false, "two dots"},
    {L"1.2.3.4.5", false, "four dots"},
    {L"1234.1.1.1", false, "a first group of four digits"},
    {L"1.2.3.4567", false, "a last group of four digits"},
    {L"1.2345.3.4", false, "a middle group of four digits"},
    {L" 1.2.3.4", false, "a blank before"},
    {L"1.2.3.4 ", false, "a blank after"},
    {L"1.2 .3.4", false, "a blank inside"},
    {L"1,2,3,4", false, "commas instead of dots"},
    {L"1.2.3.a", false, "a letter at the end"},
    {L"12", false, "shorter than three characters"},
    {L"1", false, "a single digit"},
    {L"\xFF11.2.3.4", false, "a full-width digit is no digit"},
};

TEST(IsDottedQuad, AcceptsExactlyTheDottedQuadShape) {
  for (const IpCase& c : kCases) {
    EXPECT_EQ(IsDottedQuad(c.text), c.accepted) << c.why;
  }
}

TEST(IsDottedQuad, RejectsNoText) { EXPECT_FALSE(IsDottedQuad(nullptr)); }

}  // namespace
