// The dotted-quad shape check of the target address text.
#include "target_checks.h"

namespace protocol {

namespace {

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

}  // namespace

bool IsDottedQuad(std::u16string_view text) {
  if (text.empty() || !IsDigit(text.front()) || !IsDigit(text.back()) || text.size() < 3) return false;
  int dots = 0;
  int group = 1;  // the first unit is a digit
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsDigit(unit)) {
      ++group;
    } else if (unit == u'.') {
      ++dots;
      group = 0;
    } else {
      return false;
    }
    if (group > 3) return false;
  }
  return dots == 3;
}

}  // namespace protocol
