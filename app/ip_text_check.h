// The shape check of the IP field: a dotted quad of digit groups, on the dialog's wide text.
#pragma once

namespace app {

// True for a NUL-terminated text that starts and ends with a digit, holds only digits and dots,
// has exactly three dots and no run of more than three digits. Group values are not looked at,
// and two dots in a row pass (the protocol core's check). What passes is read as an address by
// ParseIPv4Text when the exchange connects: decimal groups, nothing sent when it names none.
bool IsDottedQuad(const wchar_t* text);

}  // namespace app
