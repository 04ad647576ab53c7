// The whole text of a window, however long it is.
#include "winkit/control_text.h"

#include <vector>

namespace winkit {

std::wstring WindowText(HWND window) {
  if (window == nullptr) return std::wstring();
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return std::wstring();
  std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  return std::wstring(text.data(), copied > 0 ? static_cast<std::size_t>(copied) : 0);
}

}  // namespace winkit
