// The card number of "添加卡" and "删除卡", checked before anything is sent.
#pragma once

#include <string_view>

enum class CardNumberCheck { Ok, Empty, TooLong };

// Sent as typed: blanks are part of the number, markup is escaped by the message itself. TooLong when the
// escaped number would not fit its message's frame.
CardNumberCheck CheckCardNumber(std::u16string_view cardNumber, bool forDelete);
