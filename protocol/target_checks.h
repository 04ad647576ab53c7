// The dialog's shape check of a target terminal's address text.
#pragma once

#include <string_view>

namespace protocol {

// True for a text that starts and ends with a digit, holds only digits and dots, has exactly three dots
// and no run of more than three digits. Group values are not looked at ("999.999.999.999" and "1..2.3"
// pass); whether the text names an address is ParseIPv4Text's business (ipv4_text.h), when the exchange
// connects. halvanectl and the fleet engine refuse such texts up front with ParseIPv4Text alone.
bool IsDottedQuad(std::u16string_view text);

}  // namespace protocol
