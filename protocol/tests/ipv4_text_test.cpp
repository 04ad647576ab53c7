// The one IPv4 text rule: which texts name an address, and which address; every front end reads IPs by it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ipv4_text.h"
#include "platform/socket_layer.h"

using protocol::FormatIPv4;
using protocol::ParseIPv4Text;
using protocol::ToNetworkOrder;

namespace {

// Each row serves two tests: the parser must turn text into address, and rows that hold an address
// go once more through FormatIPv4 and back. The failure message prints why.
struct IpTextCase {
  const char* text;
  std::optional<std::uint32_t> address;  // host byte order; nothing: no address
  const char* why;
};

// The first group lands in the top byte: Quad(127, 0, 0, 1) is 0x7F000001, or 2130706433. Nothing
// masks the groups, so a value above 255 would spill into the group to its left.
constexpr std::uint32_t Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

const IpTextCase kIpTexts[] = {
    {"192.168.1.2", Quad(192, 168, 1, 2), "the dialog's default"},
    {"127.0.0.1", Quad(127, 0, 0, 1), "loopback"},
    {"0.0.0.0", Quad(0, 0, 0, 0), "all zero"},
    {"255.255.255.255", Quad(255, 255, 255, 255), "every group at its largest"},
    {"127.0.0.010", Quad(127, 0, 0, 10), "a leading zero is decimal: 010 is ten, never octal eight"},
    {"192.168.001.010", Quad(192, 168, 1, 10), "zero-padded groups as a spreadsheet writes them"},
    {"1.2.3.08", Quad(1, 2, 3, 8), "08 is eight (no octal digit 8 to trip over)"},
    {"01.002.3.4", Quad(1, 2, 3, 4), "leading zeros in several groups"},
    {"000.000.000.000", Quad(0, 0, 0, 0), "three zeros per group"},
    {"127.0.0.256", std::nullopt, "256 is beyond a byte"},
    {"127.0.0.300", std::nullopt, "300 is beyond a byte"},
    {"999.999.999.999", std::nullopt, "passes the dialog's shape check, names no address"},
    {"1..2.3", std::nullopt, "an empty group"},
    {"1...3", std::nullopt, "two empty groups"},
    {".1.2.3", std::nullopt, "an empty first group"},
    {"1.2.3.", std::nullopt, "an empty last group"},
    {"1.2.3", std::nullopt, "three groups"},
    {"1.2.3.4.5", std::nullopt, "five groups"},
    {"1.2.3.0004", std::nullopt, "four digits, even with the value in range"},
    {"", std::nullopt, "empty"},
    {" 1.2.3.4", std::nullopt, "a blank before"},
    {"1.2.3.4 ", std::nullopt, "a blank after"},
    {"1.2 .3.4", std::nullopt, "a blank inside"},
    {"+1.2.3.4", std::nullopt, "a sign"},
    {"1,2,3,4", std::nullopt, "commas"},
    {"0x7f.0.0.1", std::nullopt, "hexadecimal"},
    {"2130706433", std::nullopt, "one number for the whole address"},
    {"127.1", std::nullopt, "inet_aton's short form"},
};

// Every row goes through both overloads, the view and the C string, so the two cannot drift apart
// in what they accept.
TEST(ParseIPv4Text, ReadsEachGroupAsADecimalByte) {
  for (const IpTextCase& c : kIpTexts) {
    EXPECT_EQ(ParseIPv4Text(std::string_view(c.text)), c.address) << "'" << c.text << "': " << c.why;
    EXPECT_EQ(ParseIPv4Text(c.text), c.address) << "'" << c.text << "' as C text";
  }
  // A null pointer counts as text without an address, and must not be dereferenced.
  EXPECT_EQ(ParseIPv4Text(static_cast<const char*>(nullptr)), std::nullopt);
}

TEST(ParseIPv4Text, StopsAtTheEndOfTheViewNotAtATerminator) {
  const std::string padded = "127.0.0.10\0garbage";
  EXPECT_EQ(ParseIPv4Text(std::string_view(padded.data(), 10)), Quad(127, 0, 0, 10));
  const char embedded[] = {'1', '.', '2', '.', '3', '.', '4', '\0', '5'};
  EXPECT_EQ(ParseIPv4Text(std::string_view(embedded, sizeof embedded)), std::nullopt);
}

TEST(FormatIPv4, WritesTheCanonicalText) {
  EXPECT_EQ(FormatIPv4(Quad(127, 0, 0, 10)), "127.0.0.10");
  EXPECT_EQ(FormatIPv4(Quad(255, 255, 255, 255)), "255.255.255.255");
  EXPECT_EQ(FormatIPv4(0), "0.0.0.0");
  for (const IpTextCase& c : kIpTexts) {
    if (c.address) {
      EXPECT_EQ(ParseIPv4Text(FormatIPv4(*c.address)), c.address) << c.text;
    }
  }
}

TEST(ToNetworkOrder, MatchesTheSocketLayersOwnAddress) {
  EXPECT_EQ(ToNetworkOrder(Quad(127, 0, 0, 10)), net::MakeIPv4(127, 0, 0, 10));
  EXPECT_EQ(net::ParseIPv4("127.0.0.010"), net::MakeIPv4(127, 0, 0, 10));
  // The socket layer reports a text that names no address as all ones, where ParseIPv4Text gives
  // an empty optional.
  EXPECT_EQ(net::ParseIPv4("127.0.0.300"), 0xFFFFFFFFu);
}

}  // namespace
