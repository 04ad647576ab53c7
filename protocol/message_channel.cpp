// One XmlPacket per connection on the message port; the card messages read a fixed 104-byte reply.
#include "message_channel.h"

#include <chrono>
#include <string>
#include <thread>

#include "connect_checks.h"
#include "tcp_link.h"
#include "terminal_ports.h"
#include "xml_packet.h"

namespace protocol {

namespace {

// Sends one XML message per connection and turns the outcome into a result code. RunMessage
// chooses the link mode and waits by kind, then hands over to RunUnlock or RunCardMessage, which
// build the packet, connect and send; only the card path reads a reply. Card texts come from
// Compose, whose empty result means that the number did not fit, and both CardNumberFits and
// RunCardMessage rely on that.
constexpr std::u16string_view kAddCardHead = u"<msg><type>1201</type><addcard><c><t>2</t><i>";
constexpr std::u16string_view kAddCardTail = u"</i><r>0101</r><d></d></c></addcard></msg>";
constexpr std::u16string_view kDeleteCardHead = u"<msg><type>1203</type><delcard><i>";
// Two closing msg tags: terminals in the field expect the message exactly so.
constexpr std::u16string_view kDeleteCardTail = u"</i></delcard></msg></msg>";

// Text that names no address gives the same false as a failed connect, and link is left untouched.
bool Connect(TcpLink& link, const char* ip) {
  const std::optional<std::uint32_t> address = ConnectAddressOf(ip);
  if (!address) return false;
  return ConnectWithTimeout(link, *address, GetTerminalPorts().message);
}

std::u16string Compose(std::u16string_view head, std::u16string_view cardNumber, std::u16string_view tail,
                       std::size_t maxUnits) {
  const std::u16string escaped = EscapeXmlText(cardNumber);
  // The limit is checked after escaping, because the frame carries the escaped text, which can be
  // longer than the number itself.
  if (escaped.size() > maxUnits) return {};
  std::u16string text;
  text.reserve(head.size() + escaped.size() + tail.size());
  text.append(head).append(escaped).append(tail);
  return text;
}

// text must be non-null and terminated, since the scan has no upper limit.
std::size_t Units(const char16_t* text) {
  std::size_t units = 0;
  while (text[units] != u'\0') ++units;
  return units;
}

// Shared by both card messages: frame out, optional pause, 104-byte reply, marker search.
std::int32_t RunCardMessage(TcpLink& link, const char* ip, const std::u16string& text,
                            std::chrono::milliseconds pauseBeforeReply, std::u16string_view marker,
                            std::u16string_view otherMarker) {
  XmlPacket packet;
  // Refused before anything is sent: a number too long for the frame record.
  if (text.empty() || !BuildXmlPacket(text, packet)) return kMessageFailed;
  if (!Connect(link, ip)) return kMessageNoConnection;
  const auto length = static_cast<std::int32_t>(packet.length);
  if (SendAll(link, packet.record.data(), length) != length) return kMessageNoConnection;
  if (pauseBeforeReply.count() > 0) std::this_thread::sleep_for(pauseBeforeReply);
  std::uint8_t reply[kCardReplySize] = {};
  if (RecvAll(link, reply, sizeof reply) <= 0) return kMessageReplyIncomplete;
  return InterpretCardReply(reply, marker, otherMarker);
}

// Ends with the send and reads no reply, so kMessageOk says that the whole frame went out, not
// that the door opened.
std::int32_t RunUnlock(TcpLink& link, const char* ip) {
  XmlPacket packet;
  BuildXmlPacket(kUnlockText, packet);
  if (!Connect(link, ip)) return kMessageNoConnection;
  const auto length = static_cast<std::int32_t>(packet.length);
  return SendAll(link, packet.record.data(), length) == length ? kMessageOk : kMessageFailed;
}

}  // namespace

std::u16string AddCardText(std::u16string_view cardNumber) {
  return Compose(kAddCardHead, cardNumber, kAddCardTail, kMaxAddCardUnits);
}

std::u16string DeleteCardText(std::u16string_view cardNumber) {
  return Compose(kDeleteCardHead, cardNumber, kDeleteCardTail, kMaxDeleteCardUnits);
}

bool CardNumberFits(std::u16string_view cardNumber, bool forDelete) {
  // Builds the real message and tests it for emptiness, so the answer follows the same limits as
  // the send. Head and tail are never empty, so even an empty card number counts as fitting.
  return !(forDelete ? DeleteCardText(cardNumber) : AddCardText(cardNumber)).empty();
}

std::int32_t InterpretCardReply(const std::uint8_t (&reply)[kCardReplySize], std::u16string_view marker,
                                std::u16string_view otherMarker) {
  // The emptiness test comes first, so that an absent second marker is not searched for.
  const bool success = CardReplyHolds(reply, marker) || (!otherMarker.empty() && CardReplyHolds(reply, otherMarker));
  return success ? kMessageOk : kMessageFailed;
}

ExchangeResult RunMessage(MessageKind kind, const char* ip, const char16_t* cardNumber, const ExchangeBound& bound) {
  ExchangeResult result;
  if (kind == MessageKind::Unlock) {
    // Blocking connect (bounded only under a total bound); the send waits are bounded, by 500 ms.
    TcpLink link(ConnectMode::Blocking, 500, bound);
    result.code = RunUnlock(link, ip);
    // Read after the run, while link still exists; the code alone would not show that the failure
    // was local.
    result.localFailure = link.localFailure;
    return result;
  }
  TcpLink link(ConnectMode::Bounded, kTerminalWaitMs, bound);
  if (kind == MessageKind::AddCard) {
    // cardNumber must not be null from here on, as Units reads through it; only the unlock branch,
    // which has already returned, does without one.
    result.code = RunCardMessage(link, ip, AddCardText({cardNumber, Units(cardNumber)}),
                                 std::chrono::milliseconds(0), kAddCardMarker, {});
  } else {
    // A delete is acknowledged with its own marker; the add marker is accepted too.
    result.code = RunCardMessage(link, ip, DeleteCardText({cardNumber, Units(cardNumber)}),
                                 std::chrono::milliseconds(100), kDeleteCardMarker, kAddCardMarker);
  }
  result.localFailure = link.localFailure;
  return result;
}

// The empty bound carries no deadline, so the link keeps its own waits. The null card number is
// never read on the unlock path.
std::int32_t SendUnlock(const char* ip) { return RunMessage(MessageKind::Unlock, ip, nullptr, {}).code; }

std::int32_t AddCard(const char* ip, const char16_t* cardNumber) {
  return RunMessage(MessageKind::AddCard, ip, cardNumber, {}).code;
}

std::int32_t DeleteCard(const char* ip, const char16_t* cardNumber) {
  return RunMessage(MessageKind::DeleteCard, ip, cardNumber, {}).code;
}

}  // namespace protocol
