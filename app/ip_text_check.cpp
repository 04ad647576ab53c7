// The shape check of the IP field.
#include "ip_text_check.h"

#include <cwchar>

namespace {

bool IsDigit(wchar_t unit) { return unit >= L'0' && unit <= L'9'; }

}  // namespace

bool IsDottedQuad(const wchar_t* text) {
  if (text == nullptr) return false;
  const std::size_t length = std::wcslen(text);
  if (length == 0 || !IsDigit(text[0]) || !IsDigit(text[length - 1])) return false;
  if (length < 3) return false;

  int dots = 0;
  int groupLength = 1;  // the first unit is a digit
  for (std::size_t i = 1; i < length; ++i) {
    if (IsDigit(text[i])) {
      ++groupLength;
    } else if (text[i] == L'.') {
      ++dots;
      groupLength = 0;
    } else {
      return false;
    }
    if (groupLength > 3) return false;
  }
  return dots == 3;
}
