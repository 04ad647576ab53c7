// Conversions between the dialog's wide text and the texts that the protocol operations take.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace app {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the dialog's text is UTF-16");

// Copies the UTF-16 units unchanged.
std::u16string ToProtocolText(std::wstring_view text);
std::wstring FromProtocolText(std::u16string_view text);

// The dialog's text of UTF-8 words (the shared words of dialog_words.h and the operation table).
std::wstring DialogText(std::string_view utf8);

// The IP text as 8-bit text, one byte per unit (the text holds only digits and dots when this is
// used). Writes at most capacity - 1 bytes and always the terminator.
void CopyIpText(const wchar_t* ipText, char* ip, std::size_t capacity);

// Copies a NUL-terminated UTF-16 text with its terminator; false (and an empty result) when it
// needs more than capacity units.
bool CopyUnits(const char16_t* text, char16_t* out, std::size_t capacity);

}  // namespace app
