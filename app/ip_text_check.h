// The shape check of the IP field: a dotted quad of digit groups, on the dialog's wide text.
#pragma once

// True for a NUL-terminated text that starts and ends with a digit, holds only digits and dots,
// has exactly three dots and no run of more than three digits. Group values are not looked at,
// and two dots in a row pass. The same check as the command-line tool's (protocol core).
bool IsDottedQuad(const wchar_t* text);
