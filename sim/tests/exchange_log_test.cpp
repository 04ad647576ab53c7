// The exchange log's line: field order, and how wire text is escaped (quotes, controls, non-ASCII, a lone
// surrogate kept visible as its \u escape). Expected lines are written by hand.
#include <gtest/gtest.h>

#include "exchange_log.h"

namespace simtest {
namespace {

// Checks the one-line JSON that sim::FormatExchange makes of an exchange. CardMessage fills an
// exchange with fixed values and takes the two wire texts, xmlText and card, as parameters. The
// table pairs such texts with the JSON strings they should become, and the loop sets those into
// one complete expected line, so field order is compared in each case too.
sim::Exchange CardMessage(std::u16string xml, std::u16string card) {
  sim::Exchange exchange;
  exchange.port = sim::Port::Message;
  exchange.host = "127.0.0.7";
  exchange.code = 1201;
  exchange.header.assign(8, 0);
  exchange.length = 12;
  exchange.payloadBytes = 12;
  // The log writes the CRC as eight hex digits, so this value has to appear as 0x00CAFE01, with
  // two leading zeros.
  exchange.payloadCrc32 = 0xCAFE01u;
  exchange.xmlText = std::move(xml);
  exchange.card = std::move(card);
  exchange.complete = true;
  return exchange;
}

TEST(ExchangeLog, WireTextIsEscapedAndALoneSurrogateShowsAsItsEscape) {
  const struct {
    const char* what;
    std::u16string xml;
    std::u16string card;
    // Both expected strings carry their own surrounding quotes, because the loop joins them into
    // the line without adding any.
    const char* xmlJson;
    const char* cardJson;
  } cases[] = {
      {"plain", u"<c>12</c>", u"12", R"("<c>12</c>")", R"("12")"},
      {"quote, backslash, line end, tab", u"a\"b\\c\nd\te\r", u"1", R"("a\"b\\c\nd\te\r")", R"("1")"},
      {"control character", std::u16string(u"x") + char16_t{0x01} + u"y", u"1", R"("x\u0001y")", R"("1")"},
      {"non-ASCII stays UTF-8", u"室内分机", u"1", "\"\xE5\xAE\xA4\xE5\x86\x85\xE5\x88\x86\xE6\x9C\xBA\"",
       R"("1")"},
      {"pair is one code point", u"\U0001F600", u"1", "\"\xF0\x9F\x98\x80\"", R"("1")"},
      {"lone high surrogate", std::u16string(u"a") + char16_t{0xD83D} + u"b", u"1", R"("a\ud83db")", R"("1")"},
      {"lone low surrogate at the end", std::u16string(u"7") + char16_t{0xDE00}, std::u16string(1, char16_t{0xDBFF}),
       R"("7\ude00")", R"("\udbff")"},
  };
  for (const auto& c : cases) {
    const std::string expected = std::string(R"({"host":"127.0.0.7","port":"message","code":"1201","headerBytes":8,)") +
                                 R"("length":12,"payloadBytes":12,"crc32":"0x00CAFE01","xml":)" + c.xmlJson +
                                 R"(,"fault":"none","complete":true,"replyBytes":0,"error":"","card":)" + c.cardJson +
                                 "}";
    EXPECT_EQ(sim::FormatExchange(CardMessage(c.xml, c.card)), expected) << c.what;
  }
}

}  // namespace
}  // namespace simtest
