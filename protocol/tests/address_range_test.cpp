// Scan ranges: what a range text covers, and what is refused.
#include <gtest/gtest.h>

#include "address_range.h"

using protocol::AddressRange;
using protocol::FormatIPv4;
using protocol::ParseAddressRange;

namespace {

// Checks ParseAddressRange from both sides: accepted texts must give the exact first address, last
// address and count, and refused ones must give no range but an error text.
TEST(ParseAddressRange, CoversExactlyTheNamedAddresses) {
  struct Case {
    const char* text;
    const char* first;
    const char* last;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"127.0.1.0/24", "127.0.1.1", "127.0.1.254", 254},  // network and broadcast left out
      {"127.0.1.77/24", "127.0.1.1", "127.0.1.254", 254},
      {"127.0.0.0/21", "127.0.0.1", "127.0.7.254", 2046},
      {"127.0.0.0/16", "127.0.0.1", "127.0.255.254", 65534},
      {"127.0.0.4/31", "127.0.0.4", "127.0.0.5", 2},
      {"127.0.0.4/32", "127.0.0.4", "127.0.0.4", 1},
      {"127.0.1.1-127.0.4.232", "127.0.1.1", "127.0.4.232", 1000},
      {"127.0.1.10-20", "127.0.1.10", "127.0.1.20", 11},
      {"127.0.0.9", "127.0.0.9", "127.0.0.9", 1},
      {"0.0.0.0/0", "0.0.0.1", "255.255.255.254", 4294967294u},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<AddressRange> range = ParseAddressRange(c.text, &error);
    // ASSERT, not EXPECT: the lines below dereference the range.
    ASSERT_TRUE(range) << c.text << ": " << error;
    EXPECT_EQ(FormatIPv4(range->first), c.first) << c.text;
    EXPECT_EQ(FormatIPv4(range->last), c.last) << c.text;
    EXPECT_EQ(range->Count(), c.count) << c.text;
  }
}

TEST(ParseAddressRange, RefusesAnythingItWouldHaveToGuess) {
  for (const char* text : {"", "127.0.0", "127.0.0.256/24", "127.0.0.0/33", "127.0.0.0/", "127.0.0.0/-1",
                           "127.0.0.1-127.0.0.0", "127.0.0.9-3", "127.0.0.1-", "127.0.0.1 ", "127.0.0.01234",
                           "127.0.0.x", "127..0.1", "1.2.3.4/24/8"}) {
    // Fresh for each text, so a message left by an earlier refusal cannot satisfy the check below.
    std::string error;
    EXPECT_FALSE(ParseAddressRange(text, &error)) << text;
    EXPECT_NE(error, "") << text;
  }
}

}  // namespace
