// Window search of the window-test driver.
#include "window_search.h"

#include "bounded_wait.h"

namespace ui_driver {

namespace {

// Finds windows by filtering an enumeration of the desktop's top-level windows or by walking child
// windows, and reads or replaces their texts with time-limited messages. The waiting functions
// repeat such a search inside WaitUntil and hand back what its latest run found. Nothing is
// cached, so each search sees the windows as they are at that moment.
constexpr UINT kSendTimeoutMs = 5000;

// Borrows the caller's strings through pointers, which works because EnumWindows finishes before
// TopLevelWindows returns.
struct SearchRequest {
  DWORD processId;
  const std::wstring* className;
  const std::wstring* caption;
  bool visibleOnly;
  std::vector<HWND> found;
};

// Returns TRUE for rejected windows too, because FALSE would end the enumeration. The process test
// comes first and the caption last: reading a caption sends messages that may each wait up to five
// seconds, so windows of other processes never get them.
BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  auto* request = reinterpret_cast<SearchRequest*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != request->processId || (request->visibleOnly && !IsWindowVisible(window))) return TRUE;
  if (!request->className->empty() && ClassNameOf(window) != *request->className) return TRUE;
  if (!request->caption->empty() && TextOf(window) != *request->caption) return TRUE;
  request->found.push_back(window);
  return TRUE;
}

}  // namespace

std::wstring ClassNameOf(HWND window) {
  wchar_t name[256] = {};
  const int length = GetClassNameW(window, name, 256);
  return std::wstring(name, length > 0 ? static_cast<size_t>(length) : 0);
}

std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &length)) return {};
  // One unit more than the reported length leaves room for the terminator: a length of 5 gives a
  // buffer of 6, and the resize to the copied count drops the spare unit.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                           kSendTimeoutMs, &copied)) {
    return {};
  }
  text.resize(static_cast<size_t>(copied));
  return text;
}

bool SetTextOf(HWND window, const std::wstring& text) {
  DWORD_PTR result = 0;
  // Two conditions must hold: the message was answered in time, and the window's own answer was
  // not zero.
  return SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                             kSendTimeoutMs, &result) != 0 &&
         result != 0;
}

std::vector<HWND> TopLevelWindows(DWORD processId, const std::wstring& className, const std::wstring& caption,
                                  bool visibleOnly) {
  SearchRequest request{processId, &className, &caption, visibleOnly, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&request));
  return request.found;
}

HWND WaitForTopLevelWindow(DWORD processId, const std::wstring& className, const std::wstring& caption, int timeoutMs) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        const auto windows = TopLevelWindows(processId, className, caption);
        // Two or more matches count as none, so the wait goes on until a single one is left or
        // time runs out.
        found = windows.size() == 1 ? windows.front() : nullptr;
        return found != nullptr;
      },
      timeoutMs);
  return found;
}

HWND WaitForOwnedWindow(DWORD processId, HWND owner, const std::wstring& className, int timeoutMs) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND window : TopLevelWindows(processId, className, L"")) {
          // With several matching windows of one owner, the last one enumerated wins.
          if (GetWindow(window, GW_OWNER) == owner) found = window;
        }
        return found != nullptr;
      },
      timeoutMs);
  return found;
}

bool WaitForWindowGone(HWND window, int timeoutMs) {
  return WaitUntil([&] { return !IsWindow(window); }, timeoutMs);
}

std::vector<HWND> ChildrenInZOrder(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

// Tests each child, then everything below it, before moving to the next sibling; the ancestor
// itself is not tested. Since -1 accepts any id, a control whose own id is -1 cannot be singled
// out by it.
HWND FindDescendant(HWND ancestor, const std::wstring& className, int id) {
  for (HWND child : ChildrenInZOrder(ancestor)) {
    if (ClassNameOf(child) == className && (id == -1 || GetDlgCtrlID(child) == id)) return child;
    if (HWND deeper = FindDescendant(child, className, id)) return deeper;
  }
  return nullptr;
}

}  // namespace ui_driver
