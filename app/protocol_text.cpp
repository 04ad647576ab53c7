// Conversions between the dialog's wide text and the texts that the protocol operations take.
#include "protocol_text.h"

#include "utf_text.h"

using protocol::Utf8ToUtf16;

namespace app {

// Copies text between wchar_t and char16_t unit by unit, so surrogates pass unchanged, and fills
// fixed buffers with terminated text. DialogText decodes UTF-8 first, then goes through
// FromProtocolText.
std::u16string ToProtocolText(std::wstring_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (wchar_t unit : text) units.push_back(static_cast<char16_t>(unit));
  return units;
}

std::wstring FromProtocolText(std::u16string_view text) {
  std::wstring units;
  units.reserve(text.size());
  for (char16_t unit : text) units.push_back(static_cast<wchar_t>(unit));
  return units;
}

std::wstring DialogText(std::string_view utf8) {
  // The words are the program's own, always well-formed.
  return FromProtocolText(Utf8ToUtf16(utf8).value_or(std::u16string()));
}

void CopyIpText(const wchar_t* ipText, char* ip, std::size_t capacity) {
  if (ip == nullptr || capacity == 0) return;
  std::size_t i = 0;
  // The bound i + 1 < capacity keeps room for the terminator: with capacity 16, at most 15
  // characters are copied and the rest is cut silently. Null text gives an empty result.
  for (; ipText != nullptr && ipText[i] != L'\0' && i + 1 < capacity; ++i) ip[i] = static_cast<char>(ipText[i]);
  ip[i] = '\0';
}

bool CopyUnits(const char16_t* text, char16_t* out, std::size_t capacity) {
  if (out == nullptr || capacity == 0) return false;
  std::size_t length = 0;
  while (text != nullptr && text[length] != u'\0') ++length;
  // The terminator counts: 15 units fit a capacity of 16, 16 units do not.
  if (length + 1 > capacity) {
    out[0] = u'\0';
    return false;
  }
  for (std::size_t i = 0; i < length; ++i) out[i] = text[i];
  out[length] = u'\0';
  return true;
}

}  // namespace app
