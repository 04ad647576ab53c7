// The three messages of the message port: open the door, add a card, delete a card.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange_bound.h"
#include "xml_packet.h"

namespace protocol {

// Results: 0 success; -1 no connection (card operations: also a frame not sent in full);
// -2 unlock frame not sent in full / card reply without the success marker; -3 card reply incomplete.
enum MessageResult : std::int32_t {
  kMessageOk = 0,
  kMessageNoConnection = -1,
  kMessageFailed = -2,
  kMessageReplyIncomplete = -3,
};

inline constexpr std::u16string_view kUnlockText = u"<msg><type>1101</type><unlock>8010101010101</unlock></msg>";
inline constexpr std::u16string_view kAddCardMarker = u"<addcard>1</addcard>";
inline constexpr std::u16string_view kDeleteCardMarker = u"<delcard>1</delcard>";

// Longest card numbers (after escaping) whose message still fits the 1024-byte frame record.
inline constexpr std::size_t kMaxAddCardUnits = 420;
inline constexpr std::size_t kMaxDeleteCardUnits = 447;

std::int32_t SendUnlock(const char* ip);
std::int32_t AddCard(const char* ip, const char16_t* cardNumber);
std::int32_t DeleteCard(const char* ip, const char16_t* cardNumber);

enum class MessageKind { Unlock, AddCard, DeleteCard };
// The message of kind to ip under a total bound (none: exactly the functions above); cardNumber
// (NUL-terminated) for the card messages only.
ExchangeResult RunMessage(MessageKind kind, const char* ip, const char16_t* cardNumber, const ExchangeBound& bound);

// The message texts, with the card number escaped for XML text. Empty when the number would not fit.
std::u16string AddCardText(std::u16string_view cardNumber);
std::u16string DeleteCardText(std::u16string_view cardNumber);
// True when the card number fits its message once escaped.
bool CardNumberFits(std::u16string_view cardNumber, bool forDelete);

// What a card message's reply means: kMessageOk when it holds marker (or otherMarker, unless empty),
// kMessageFailed otherwise. The reply is the full 104-byte record as it arrived.
std::int32_t InterpretCardReply(const std::uint8_t (&reply)[kCardReplySize], std::u16string_view marker,
                                std::u16string_view otherMarker);

}  // namespace protocol
