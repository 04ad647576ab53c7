// The card-number check on top of the message channel's own fit test.
#include "card_number.h"

#include "message_channel.h"

using protocol::CardNumberFits;

CardNumberCheck CheckCardNumber(std::u16string_view cardNumber, bool forDelete) {
  if (cardNumber.empty()) return CardNumberCheck::Empty;
  return CardNumberFits(cardNumber, forDelete) ? CardNumberCheck::Ok : CardNumberCheck::TooLong;
}
