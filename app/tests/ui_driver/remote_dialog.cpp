// Control access of the window-test driver.
#include "remote_dialog.h"

#include "window_search.h"

namespace ui_driver {

namespace {

// Bounds one message, not a whole method: ComboItems sends two for each entry, so its total can be
// longer.
constexpr UINT kSendTimeoutMs = 5000;

// True means the window's thread processed the message, not that the control accepted it; a
// refusal such as CB_ERR arrives in result.
bool SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result = nullptr) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                             result != nullptr ? result : &ignored) != 0;
}

}  // namespace

PixelRect RectInParent(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  HWND parent = GetParent(window);
  // The RECT is converted as two points. With the parent's client origin at (100, 200), the screen
  // rectangle (110, 220)-(190, 243) becomes x 10, y 20, width 80, height 23. Without a parent,
  // screen coordinates remain.
  if (parent != nullptr) MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
  return PixelRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

std::wstring RemoteDialog::Text(int id) const {
  HWND control = Control(id);
  return control != nullptr ? TextOf(control) : std::wstring();
}

bool RemoteDialog::SetText(int id, const std::wstring& text) const {
  HWND control = Control(id);
  return control != nullptr && SetTextOf(control, text);
}

// Returns -1 both for a missing control and for one that does not answer in time.
int RemoteDialog::EditLimit(int id) const {
  DWORD_PTR limit = 0;
  HWND control = Control(id);
  if (control == nullptr || !SendBounded(control, EM_GETLIMITTEXT, 0, 0, &limit)) return -1;
  return static_cast<int>(limit);
}

std::vector<std::wstring> RemoteDialog::ComboItems(int id) const {
  std::vector<std::wstring> items;
  HWND combo = Control(id);
  DWORD_PTR count = 0;
  if (combo == nullptr || !SendBounded(combo, CB_GETCOUNT, 0, 0, &count)) return items;
  // Going through LONG_PTR keeps CB_ERR as -1, so the loop then does not run.
  const int itemCount = static_cast<int>(static_cast<LONG_PTR>(count));
  for (int index = 0; index < itemCount; ++index) {
    DWORD_PTR length = 0;
    if (!SendBounded(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0, &length)) break;
    // The reported length leaves out the terminating null that CB_GETLBTEXT also writes: "abc"
    // needs four characters here and is cut back to three below.
    std::wstring item(static_cast<size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    // A failure ends the loop, and the entries read so far are returned, so a short list can also
    // mean a lost reply.
    if (!SendBounded(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item.data()), &copied)) {
      break;
    }
    item.resize(static_cast<size_t>(copied));
    items.push_back(item);
  }
  return items;
}

int RemoteDialog::ComboSelection(int id) const {
  DWORD_PTR selection = 0;
  HWND combo = Control(id);
  if (combo == nullptr || !SendBounded(combo, CB_GETCURSEL, 0, 0, &selection)) return CB_ERR;
  return static_cast<int>(static_cast<LONG_PTR>(selection));
}

// The reply to CB_SETCURSEL is not checked, because clearing with -1 answers CB_ERR even though it
// works.
bool RemoteDialog::SetComboSelectionQuietly(int id, int index) const {
  HWND combo = Control(id);
  return combo != nullptr && SendBounded(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

bool RemoteDialog::SelectComboEntry(int id, int index) const {
  if (!SetComboSelectionQuietly(id, index)) return false;
  // Builds the notification as a combo box does: id in the low word, code in the high word,
  // control handle in lParam. It is sent, not posted, so true means the dialog's handler has
  // returned; one that stays in a modal box runs into the send limit.
  return SendBounded(dialog_, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Control(id)));
}

bool RemoteDialog::Click(int id) const {
  HWND button = Control(id);
  return button != nullptr && PostMessageW(button, BM_CLICK, 0, 0) != 0;
}

bool RemoteDialog::ClickAndWait(int id, int timeoutMs) const {
  return Click(id) && WaitUntilHandled(timeoutMs);
}

bool RemoteDialog::WaitUntilHandled(int timeoutMs) const { return ui_driver::WaitUntilHandled(dialog_, timeoutMs); }

// Goes straight to the control, so no focus is needed. The lParam of 1 is the repeat count. On
// failure, the characters already sent stay entered.
bool RemoteDialog::TypeCharacters(int id, const std::wstring& text) const {
  HWND control = Control(id);
  if (control == nullptr) return false;
  for (wchar_t character : text) {
    if (!SendBounded(control, WM_CHAR, static_cast<WPARAM>(character), 1)) return false;
  }
  return true;
}

bool RemoteDialog::PostSystemCommand(WPARAM command) const {
  return PostMessageW(dialog_, WM_SYSCOMMAND, command, 0) != 0;
}

}  // namespace ui_driver
