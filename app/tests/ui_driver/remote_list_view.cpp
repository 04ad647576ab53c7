// Reading and selecting the rows of another process's list view through a buffer inside that process.
#include "remote_list_view.h"

#include <commctrl.h>

namespace ui_driver {
namespace {

// Drives another process's list view by placing each message's structure or text in memory
// allocated there, sending the message with a time limit and copying any text back. The
// constructor needs the process handle before it can allocate the buffer, and calls that pass
// pointers give up at once without that buffer. They all share it, so its contents last only until
// the next such call, and calls on one object must not overlap.
constexpr int kTextUnits = 1024;
constexpr UINT kSendTimeoutMs = 5000;
// The LVITEMW is copied byte for byte, so both processes must agree on its layout, including the
// size of a pointer.
constexpr SIZE_T kBufferBytes = sizeof(LVITEMW) + kTextUnits * sizeof(wchar_t);

}  // namespace

RemoteListView::RemoteListView(HWND list, DWORD processId) : list_(list) {
  process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION,
                         FALSE, processId);
  if (process_ == nullptr) return;
  remote_ = VirtualAllocEx(process_, nullptr, kBufferBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

RemoteListView::~RemoteListView() {
  // Freeing the remote memory needs the process handle, so the handle is closed last; MEM_RELEASE
  // requires a size of 0.
  if (remote_ != nullptr) VirtualFreeEx(process_, remote_, 0, MEM_RELEASE);
  if (process_ != nullptr) CloseHandle(process_);
}

int RemoteListView::Count() const {
  DWORD_PTR count = 0;
  if (!SendMessageTimeoutW(list_, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &count)) return -1;
  return static_cast<int>(count);
}

std::wstring RemoteListView::Text(int row, int column) const {
  if (remote_ == nullptr) return std::wstring();
  auto* textAt = static_cast<char*>(remote_) + sizeof(LVITEMW);
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.iSubItem = column;
  item.pszText = reinterpret_cast<wchar_t*>(textAt);
  // The limit includes the terminator, so at most 1023 characters come back and a longer text is
  // cut.
  item.cchTextMax = kTextUnits;
  // Clears what an earlier call left in the text area, so a list that writes nothing yields an
  // empty string.
  const wchar_t empty = L'\0';
  if (!WriteProcessMemory(process_, remote_, &item, sizeof(item), nullptr) ||
      !WriteProcessMemory(process_, textAt, &empty, sizeof(empty), nullptr)) {
    return std::wstring();
  }
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote_),
                           SMTO_NORMAL, kSendTimeoutMs, &length)) {
    return std::wstring();
  }
  std::wstring text(kTextUnits, L'\0');
  if (!ReadProcessMemory(process_, textAt, text.data(), kTextUnits * sizeof(wchar_t), nullptr)) return std::wstring();
  text.resize(wcsnlen(text.c_str(), kTextUnits));
  return text;
}

std::vector<std::vector<std::wstring>> RemoteListView::Rows(int columns) const {
  std::vector<std::vector<std::wstring>> rows;
  // A failed count is -1 and skips the loop, giving the same empty result as a list without rows.
  const int count = Count();
  for (int row = 0; row < count; ++row) {
    std::vector<std::wstring> cells;
    for (int column = 0; column < columns; ++column) cells.push_back(Text(row, column));
    rows.push_back(std::move(cells));
  }
  return rows;
}

int RemoteListView::ColumnWidth(int column) const {
  DWORD_PTR width = 0;
  if (!SendMessageTimeoutW(list_, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0, SMTO_NORMAL, kSendTimeoutMs,
                           &width)) {
    return -1;
  }
  return static_cast<int>(width);
}

int RemoteListView::StringWidth(const std::wstring& text) const {
  // The text is written from the start of the buffer, over the LVITEMW area; 1023 characters and
  // the terminator fill 1024 units.
  if (remote_ == nullptr || text.size() >= kTextUnits) return -1;
  if (!WriteProcessMemory(process_, remote_, text.c_str(), (text.size() + 1) * sizeof(wchar_t), nullptr)) return -1;
  DWORD_PTR width = 0;
  if (!SendMessageTimeoutW(list_, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(remote_), SMTO_NORMAL,
                           kSendTimeoutMs, &width)) {
    return -1;
  }
  return static_cast<int>(width);
}

// Row -1 addresses every row at once. Only bits set in mask change, and true means that the
// message was answered in time.
bool RemoteListView::SetState(int row, UINT state, UINT mask) const {
  if (remote_ == nullptr) return false;
  LVITEMW item = {};
  item.stateMask = mask;
  item.state = state;
  if (!WriteProcessMemory(process_, remote_, &item, sizeof(item), nullptr)) return false;
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote_),
                             SMTO_NORMAL, kSendTimeoutMs, &result) != 0;
}

// Clears all rows first, since SetState leaves other rows alone. For {2, 5}, row 2 gets selection
// and focus, then row 5 selection only, so the focus stays on 2. An empty vector just clears the
// selection; a failure midway leaves the rows set so far.
bool RemoteListView::Select(const std::vector<int>& rows) const {
  if (!SetState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED)) return false;
  bool first = true;
  for (const int row : rows) {
    const UINT state = LVIS_SELECTED | (first ? LVIS_FOCUSED : 0);
    if (!SetState(row, state, state)) return false;
    first = false;
  }
  return true;
}

}  // namespace ui_driver
