// The shape check of the IP field: a dotted quad of digit groups.
#pragma once

// True for a NUL-terminated text that starts and ends with a digit, holds only digits and dots,
// has exactly three dots and no run of more than three digits. Group values are not looked at,
// and two dots in a row pass.
bool IsDottedQuad(const wchar_t* text);
