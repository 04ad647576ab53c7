// The texts handed to the protocol: the IP as 8-bit text, the address text (the device-type table is tested
// with the fleet library, its home).
#include <gtest/gtest.h>

#include <string>

#include "address_text.h"
#include "device_target.h"
#include "protocol_text.h"

using app::AddressFields;
using app::AddressText;
using app::ComposeAddressText;
using app::CopyIpText;
using app::FromProtocolText;
using app::ToProtocolText;
using protocol::DeviceTarget;

namespace {

// Checks the texts prepared for a device: the IP narrowed into a char array, the address joined
// from a type code and five fields, and UTF-16 text converted both ways. AsString reads up to the
// first NUL, so the address comparisons depend on ComposeAddressText terminating its output, also
// when it refuses.
std::u16string AsString(const AddressText& text) { return std::u16string(text.data()); }

TEST(IpText, EveryUnitBecomesOneByteAndTheTargetStaysTerminated) {
  DeviceTarget target;
  CopyIpText(L"192.168.1.2", target.ip, sizeof(target.ip));
  EXPECT_STREQ(target.ip, "192.168.1.2");

  char small[4];
  // The size counts the terminator: 4 bytes hold "127" and a NUL. An IP that is too long is cut,
  // whereas an address that is too long is refused.
  CopyIpText(L"127.0.0.1", small, sizeof(small));
  EXPECT_STREQ(small, "127");
}

struct AddressCase {
  const char16_t* typeCode;
  AddressFields fields;
  bool fits;
  const char16_t* expected;
  const char* why;
};

TEST(ComposeAddressText, JoinsCodeAndFieldsAsTyped) {
  // The limit applies to code and fields together: 1+4+4+2+2+2 is 15 and fits, one more digit
  // makes 16 and does not.
  const AddressCase cases[] = {
      {u"2", {L"01", L"01", L"01", L"0101", L"01"}, true, u"2010101010101", "the dialog's defaults, 13 characters"},
      {u"1", {L"3", L"12", L"1", L"502", L"7"}, true, u"131215027", "no padding and no separators"},
      {u"2", {L"", L"", L"", L"", L""}, true, u"2", "all fields empty: the code alone"},
      {u"6", {L"1234", L"5678", L"90", L"12", L"34"}, true, u"612345678901234", "exactly 15 characters"},
      {u"6", {L"1234", L"5678", L"90", L"12", L"345"}, false, u"", "16 characters are refused, not cut"},
      {u"2", {L"0123456789012345", L"", L"", L"", L""}, false, u"", "a full area field with the code"},
  };
  for (const AddressCase& c : cases) {
    AddressText text;
    // With every unit set to x, a NUL found later must have been written by the call.
    text.fill(u'x');
    EXPECT_EQ(ComposeAddressText(c.typeCode, c.fields, text), c.fits) << c.why;
    EXPECT_EQ(AsString(text), c.expected) << c.why;
    if (c.fits) {
      EXPECT_EQ(text[std::char_traits<char16_t>::length(c.expected)], u'\0') << c.why;
    }
  }
}

TEST(ProtocolText, CopiesUnitsUnchanged) {
  // The markup characters show that nothing is escaped, and the surrogate pair that both halves of
  // one character survive.
  const std::wstring wide = L"卡<1>&\xD83D\xDE00";
  EXPECT_EQ(ToProtocolText(wide), u"卡<1>&\xD83D\xDE00");
  EXPECT_EQ(FromProtocolText(ToProtocolText(wide)), wide);
}

}  // namespace
