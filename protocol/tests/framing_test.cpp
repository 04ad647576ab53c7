// Wire framing without a network: the command header, the message frame, card-number escaping,
// the card-reply search and the door-parameter and time records, checked byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "command_header.h"
#include "door_params.h"
#include "message_channel.h"
#include "platform/local_time.h"
#include "test_support.h"
#include "xml_packet.h"

using protocol::AddCardText;
using protocol::BuildXmlPacket;
using protocol::CardNumberFits;
using protocol::CardReplyHolds;
using protocol::CMD_REBOOT;
using protocol::CMD_RESET;
using protocol::CMD_SYNC_TIME;
using protocol::CMD_UPGRADE_SOFTWARE;
using protocol::CMD_VERIFY;
using protocol::CommandHeader;
using protocol::CommandHeaderBytes;
using protocol::DecodeDoorParams;
using protocol::DecodeTimeRecord;
using protocol::DeleteCardText;
using protocol::DoorParams;
using protocol::DoorParamsBytes;
using protocol::EncodeCommandHeader;
using protocol::EncodeDoorParams;
using protocol::EncodeTimeRecord;
using protocol::EscapeXmlText;
using protocol::IsStatusSuccess;
using protocol::kAddCardMarker;
using protocol::kCardReplySize;
using protocol::kCardReplyTextUnits;
using protocol::kDeleteCardMarker;
using protocol::kUnlockText;
using protocol::kXmlPacketMaxTextUnits;
using protocol::MakeCommandHeader;
using protocol::TimeRecord;
using protocol::TimeRecordBytes;
using protocol::XmlPacket;

namespace {

using test::Bytes;
using test::Concat;
using test::Hex;
using test::Utf16Le;
using test::Zeros;

// Builds and encodes a header in one step for the table below. The copy into a u16string supplies
// the terminator that a string_view need not have, and the temporary lives until the call has
// returned.
Bytes HeaderBytes(std::u16string_view typeCode, std::uint32_t command, std::uint32_t payloadLength) {
  CommandHeader header;
  EXPECT_TRUE(MakeCommandHeader(std::u16string(typeCode).c_str(), command, payloadLength, header));
  const CommandHeaderBytes bytes = EncodeCommandHeader(header);
  return Bytes(bytes.begin(), bytes.end());
}

struct HeaderCase {
  const char* name;
  std::u16string typeCode;
  std::uint32_t command;
  std::uint32_t payloadLength;
  Bytes expected;
};

TEST(CommandHeaderTest, EncodesTypeCodeCommandAndLengthLittleEndian) {
  // Each row shows a different byte order question: 0x01020304 must appear as 04 03 02 01, the
  // unit U+4E2D as 2D 4E, and a length of 16 as 10 00 00 00. The last row leaves no fill at all,
  // 62 bytes of text and 2 of terminator.
  const HeaderCase cases[] = {
      {"verify, indoor unit", u"1", CMD_VERIFY, 0, Concat({Hex("31 00 00 00"), Zeros(60), Hex("00 00 00 10 00 00 00 00")})},
      {"sync time, door station", u"2", CMD_SYNC_TIME, 16,
       Concat({Hex("32 00 00 00"), Zeros(60), Hex("02 00 00 10 10 00 00 00")})},
      {"software upgrade, large count", u"7", CMD_UPGRADE_SOFTWARE, 0x01020304,
       Concat({Hex("37 00 00 00"), Zeros(60), Hex("04 00 00 10 04 03 02 01")})},
      {"code unit above 0xFF", u"\u4E2D", CMD_RESET, 0,
       Concat({Hex("2D 4E 00 00"), Zeros(60), Hex("06 00 00 10 00 00 00 00")})},
      {"31 units, the terminator fills the area", std::u16string(31, u'9'), CMD_REBOOT, 0,
       Concat({Utf16Le(std::u16string(31, u'9')), Zeros(2), Hex("05 00 00 10 00 00 00 00")})},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = HeaderBytes(c.typeCode, c.command, c.payloadLength);
    ASSERT_EQ(bytes.size(), 72u);
    EXPECT_EQ(bytes, c.expected) << test::ToHex(bytes);
  }
}

TEST(CommandHeaderTest, RefusesTypeCodeLongerThanTheArea) {
  CommandHeader header;
  // A recognisable value put in beforehand, so that any write by the refused call would show.
  header.command = 0xDEADBEEF;
  EXPECT_FALSE(MakeCommandHeader(std::u16string(32, u'1').c_str(), CMD_VERIFY, 0, header));
  EXPECT_EQ(header.command, 0xDEADBEEFu) << "a refused code must leave the header untouched";
  // One unit fewer is accepted: 31 units and the terminator are exactly 64 bytes.
  EXPECT_TRUE(MakeCommandHeader(std::u16string(31, u'1').c_str(), CMD_VERIFY, 0, header));
}

// The whole 32-bit word counts, read little-endian. 01 00 00 01 would pass a check of the first
// byte alone, and 00 00 00 01 would pass a big-endian read.
TEST(CommandHeaderTest, StatusWordCountsOnlyOneAsSuccess) {
  const struct {
    Bytes word;
    bool success;
  } cases[] = {{Hex("01 00 00 00"), true},  {Hex("00 00 00 00"), false}, {Hex("02 00 00 00"), false},
               {Hex("00 00 00 01"), false}, {Hex("01 00 00 01"), false}, {Hex("ff ff ff ff"), false}};
  for (const auto& c : cases) EXPECT_EQ(IsStatusSuccess(c.word.data()), c.success) << test::ToHex(c.word);
}

// Cuts the record down to its first length bytes, the frame proper; the terminator and the fill
// behind it are left out.
Bytes FrameBytes(const XmlPacket& packet) { return Bytes(packet.record.begin(), packet.record.begin() + packet.length); }

TEST(XmlPacketTest, UnlockFrameIs124BytesWithoutTerminator) {
  XmlPacket packet;
  ASSERT_TRUE(BuildXmlPacket(kUnlockText, packet));
  // 8 bytes in front plus 58 UTF-16 units of 2 bytes: 8 + 116 = 124, which is the 7C in the length
  // word. The length therefore counts its own header but not the terminator.
  EXPECT_EQ(packet.length, 124u);
  EXPECT_EQ(FrameBytes(packet),
            Concat({Hex("34 12 CD AB 7C 00 00 00"),
                    Utf16Le(u"<msg><type>1101</type><unlock>8010101010101</unlock></msg>")}));
  // The terminator and the zero fill stay in the record, behind the frame.
  for (std::size_t i = packet.length; i < packet.record.size(); ++i) ASSERT_EQ(packet.record[i], 0) << "byte " << i;
}

TEST(XmlPacketTest, TextAreaHolds507UnitsAndNoMore) {
  XmlPacket packet;
  ASSERT_TRUE(BuildXmlPacket(std::u16string(507, u'x'), packet));
  // 8 + 507 * 2 = 1022, or 0x3FE, written as FE 03 00 00. Bytes 1022 and 1023 remain for the
  // terminator, and a 508th unit would take its place.
  EXPECT_EQ(packet.length, 1022u);
  EXPECT_EQ(Bytes(packet.record.begin() + 4, packet.record.begin() + 8), Hex("FE 03 00 00"));
  EXPECT_EQ(packet.record[1022], 0);
  EXPECT_EQ(packet.record[1023], 0);

  EXPECT_FALSE(BuildXmlPacket(std::u16string(508, u'x'), packet));
  // The packet still held the 507-unit frame from above. A refusal has to clear it, length and
  // record alike, so that a caller who overlooks the result does not find an old frame in it.
  EXPECT_EQ(packet.length, 0u);
  EXPECT_EQ(packet.record, XmlPacket{}.record);
}

// Input is treated as plain text and never as markup already escaped, so "&amp;" has its ampersand
// escaped once more. Blanks, tabs and units beyond ASCII pass through, and nothing is trimmed.
TEST(CardTextTest, EscapesOnlyMarkupCharacters) {
  const struct {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"12345678", u"12345678"},
      {u"a&b", u"a&amp;b"},
      {u"<>\"'", u"&lt;&gt;&quot;&apos;"},
      {u"&amp;", u"&amp;amp;"},
      {u" 1 2\t3 ", u" 1 2\t3 "},
      {u"\u5361\u53F7", u"\u5361\u53F7"},
      {u"</i><x>", u"&lt;/i&gt;&lt;x&gt;"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeXmlText(c.in), c.out);
}

TEST(CardTextTest, MessagesCarryTheEscapedNumber) {
  EXPECT_EQ(AddCardText(u"12345678"),
            u"<msg><type>1201</type><addcard><c><t>2</t><i>12345678</i><r>0101</r><d></d></c></addcard></msg>");
  EXPECT_EQ(DeleteCardText(u"12345678"), u"<msg><type>1203</type><delcard><i>12345678</i></delcard></msg></msg>");
  // The text around the number takes 87 units, and "1&2" grows to the 7 units of "1&amp;2".
  EXPECT_EQ(AddCardText(u"1&2").size(), 87u + 7u);
  EXPECT_NE(AddCardText(u"<1>").find(u"<i>&lt;1&gt;</i>"), std::u16string::npos);
  EXPECT_NE(DeleteCardText(u"' \"").find(u"<i>&apos; &quot;</i>"), std::u16string::npos);
}

// The limits come from the 507-unit text area less the fixed text: 507 - 87 = 420 units for
// adding, 507 - 60 = 447 for deleting. They apply after escaping, where an ampersand takes 5 units
// and a quote 6, so 84 ampersands fit an add message and 85 do not.
TEST(CardTextTest, LengthLimitCountsEscapedUnits) {
  const struct {
    const char* name;
    std::u16string number;
    bool addFits;
    bool deleteFits;
  } cases[] = {
      {"420 digits", std::u16string(420, u'1'), true, true},
      {"421 digits", std::u16string(421, u'1'), false, true},
      {"447 digits", std::u16string(447, u'1'), false, true},
      {"448 digits", std::u16string(448, u'1'), false, false},
      {"84 ampersands = 420 escaped", std::u16string(84, u'&'), true, true},
      {"85 ampersands = 425 escaped", std::u16string(85, u'&'), false, true},
      {"74 quotes + 3 digits = 447 escaped", std::u16string(74, u'"') + u"123", false, true},
      {"75 quotes = 450 escaped", std::u16string(75, u'"'), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument picks the message: false for adding, true for deleting. The check has to
    // agree with the builders below, which return an empty text for a number that does not fit.
    EXPECT_EQ(CardNumberFits(c.number, false), c.addFits);
    EXPECT_EQ(CardNumberFits(c.number, true), c.deleteFits);
    EXPECT_EQ(AddCardText(c.number).empty(), !c.addFits);
    EXPECT_EQ(DeleteCardText(c.number).empty(), !c.deleteFits);
  }
  // The longest numbers fill the text area exactly.
  EXPECT_EQ(AddCardText(std::u16string(420, u'1')).size(), kXmlPacketMaxTextUnits);
  EXPECT_EQ(DeleteCardText(std::u16string(447, u'1')).size(), kXmlPacketMaxTextUnits);
}

// A reply in a heap block of exactly 104 bytes, so that the sanitizer catches a read behind it.
class CardReply {
 public:
  // The trailing parentheses zero the block, so every part a test leaves unwritten reads as NUL
  // units.
  CardReply() : bytes_(new std::uint8_t[kCardReplySize]()) {}
  void PutText(std::size_t byteOffset, std::u16string_view text) {
    const Bytes units = Utf16Le(text);
    // Bytes past the end of the reply are dropped, not written. A marker placed too late is thus
    // cut off, as the table below needs, without overrunning the block.
    for (std::size_t i = 0; i < units.size() && byteOffset + i < kCardReplySize; ++i) bytes_[byteOffset + i] = units[i];
  }
  // Text starts at byte 8, and 48 units of 2 bytes reach exactly to byte 104, so a filled reply
  // has no NUL in its text.
  void Fill(char16_t unit) { PutText(8, std::u16string(kCardReplyTextUnits, unit)); }
  // CardReplyHolds is given an array of fixed size, while the heap block is known only by pointer,
  // hence the cast. The reference is good only as long as this object lives.
  const std::uint8_t (&Array() const)[kCardReplySize] {
    return *reinterpret_cast<const std::uint8_t(*)[kCardReplySize]>(bytes_.get());
  }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
};

TEST(CardReplyTest, FindsMarkerOnCodeUnitBoundariesWithinTheText) {
  // The offsets follow from the 20 units, 40 bytes: starting at 8 + 2 * 28 = 64 the marker ends at
  // 104, the last byte of the reply, and one unit later it would need 106. Offset 9 keeps every
  // byte of the marker but splits it across code units. At offset 0 its first four units lie in
  // the header, so the text holds only the rest.
  const std::u16string_view marker = kAddCardMarker;  // 20 units
  const struct {
    const char* name;
    char16_t fill;             // what the 48 text units hold first (0: nothing)
    std::u16string_view lead;  // written at the start of the text before the marker goes in
    std::size_t byteOffset;    // where the marker starts, counted from the reply's first byte
    bool found;
  } cases[] = {
      {"at the start of the text", 0, u"", 8, true},
      {"in the middle", u' ', u"", 8 + 2 * 14, true},
      {"ending on the last byte, no NUL anywhere", u'x', u"", 8 + 2 * 28, true},
      {"one unit too late: cut by the end of the reply", u'x', u"", 8 + 2 * 29, false},
      {"between code units", u'x', u"", 9, false},
      {"inside the 8 header bytes", 0, u"", 0, false},
      {"behind the first NUL unit", 0, u"ab", 8 + 2 * 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CardReply reply;
    // The order matters: fill, lead and marker overwrite one another, and the marker must go in
    // last to stay whole. Without a fill, the lead "ab" is followed by a NUL unit, and a marker
    // from the fourth unit on lies behind the end of the text.
    if (c.fill != 0) reply.Fill(c.fill);
    reply.PutText(8, c.lead);
    reply.PutText(c.byteOffset, marker);
    EXPECT_EQ(CardReplyHolds(reply.Array(), marker), c.found);
  }
}

// The first unit is already NUL, so the text is empty and neither marker can be found.
TEST(CardReplyTest, AllZeroReplyHoldsNoMarker) {
  CardReply reply;
  EXPECT_FALSE(CardReplyHolds(reply.Array(), kAddCardMarker));
  EXPECT_FALSE(CardReplyHolds(reply.Array(), kDeleteCardMarker));
}

// Four signed 32-bit little-endian words: 150 becomes 96 00 00 00 and -2 becomes fe ff ff ff.
// Negative and extreme values go through as they are, so the encoding does no range check or
// clamping.
TEST(DoorParamsRecordTest, FieldsGoOutDelayLevelDelayModeUnchanged) {
  const struct {
    DoorParams params;
    Bytes bytes;
  } cases[] = {
      {{10, 1, 5, 0}, Hex("0a 00 00 00 01 00 00 00 05 00 00 00 00 00 00 00")},
      {{150, 0, 99, 1}, Hex("96 00 00 00 00 00 00 00 63 00 00 00 01 00 00 00")},
      {{-1, -2, INT32_MIN, INT32_MAX}, Hex("ff ff ff ff fe ff ff ff 00 00 00 80 ff ff ff 7f")},
  };
  for (const auto& c : cases) {
    const DoorParamsBytes encoded = EncodeDoorParams(c.params);
    EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), c.bytes);
    // Decodes the hand-written bytes, not the encoder's output, so that two matching mistakes
    // cannot cancel out.
    const DoorParams decoded = DecodeDoorParams(c.bytes.data());
    EXPECT_EQ(decoded.unlockDelay, c.params.unlockDelay);
    EXPECT_EQ(decoded.unlockLevel, c.params.unlockLevel);
    EXPECT_EQ(decoded.sensorDelay, c.params.sensorDelay);
    EXPECT_EQ(decoded.sensorMode, c.params.sensorMode);
  }
}

TEST(TimeRecordTest, EightLittleEndianWordsInSystemTimeOrder) {
  // The day of the week stands third, between month and day: 4 is Thursday, counted from Sunday as
  // 0, and 29 is the day. 2024 is 0x07E8 and goes out as e8 07; eight such words make 16 bytes.
  const TimeRecord time{2024, 2, 4, 29, 23, 59, 58, 999};
  const TimeRecordBytes bytes = EncodeTimeRecord(time);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), Hex("e8 07 02 00 04 00 1d 00 17 00 3b 00 3a 00 e7 03"));
  const TimeRecord decoded = DecodeTimeRecord(bytes.data());
  EXPECT_EQ(decoded.year, 2024);
  EXPECT_EQ(decoded.dayOfWeek, 4);
  EXPECT_EQ(decoded.milliseconds, 999);
}

}  // namespace
