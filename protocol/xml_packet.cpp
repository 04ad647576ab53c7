// Building message-port frames and reading card replies.
#include "xml_packet.h"

#include "byte_order.h"

namespace protocol {

// Frames text for the message port and reads headers and card replies back. BuildXmlPacket clears
// the packet first, so a refused text leaves length 0 and an accepted one is followed by zeros.
// Its limit counts units as given, after any lengthening by EscapeXmlText.
bool BuildXmlPacket(std::u16string_view text, XmlPacket& packet) {
  packet = XmlPacket{};
  if (text.size() > kXmlPacketMaxTextUnits) return false;
  // The terminator is not counted: 3 units give 8 + 6 = 14, and the longest text, 507 units, gives
  // 1022.
  packet.length = static_cast<std::uint32_t>(kXmlPacketHeaderSize + 2 * text.size());
  WriteLE32(&packet.record[0], kXmlPacketMagic);
  WriteLE32(&packet.record[4], packet.length);
  for (std::size_t i = 0; i < text.size(); ++i) WriteLE16(&packet.record[kXmlPacketHeaderSize + 2 * i], text[i]);
  return true;
}

std::u16string EscapeXmlText(std::u16string_view text) {
  std::u16string escaped;
  escaped.reserve(text.size());
  for (const char16_t unit : text) {
    switch (unit) {
      case u'&': escaped += u"&amp;"; break;
      case u'<': escaped += u"&lt;"; break;
      case u'>': escaped += u"&gt;"; break;
      case u'"': escaped += u"&quot;"; break;
      case u'\'': escaped += u"&apos;"; break;
      default: escaped += unit; break;
    }
  }
  return escaped;
}

bool CardReplyHolds(const std::uint8_t (&reply)[kCardReplySize], std::u16string_view marker) {
  char16_t text[kCardReplyTextUnits];
  std::size_t units = 0;
  // The bound of 48 units ends the scan when a reply has no NUL.
  while (units < kCardReplyTextUnits) {
    const char16_t unit = static_cast<char16_t>(ReadLE16(&reply[kXmlPacketHeaderSize + 2 * units]));
    if (unit == u'\0') break;
    text[units++] = unit;
  }
  return std::u16string_view(text, units).find(marker) != std::u16string_view::npos;
}

bool DecodeXmlPacketHeader(const std::uint8_t* bytes, std::uint32_t& length) {
  // The length is stored even when the magic is wrong, so check the result before using it.
  length = ReadLE32(bytes + 4);
  return ReadLE32(bytes) == kXmlPacketMagic;
}

}  // namespace protocol
