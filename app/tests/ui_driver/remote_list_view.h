// A list view of another process: its rows and cell texts, and its selection. The list view's messages
// carry pointers, so they point into a buffer the driver allocates inside the tool's process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ui_driver {

class RemoteListView {
 public:
  RemoteListView(HWND list, DWORD processId);
  ~RemoteListView();
  RemoteListView(const RemoteListView&) = delete;
  RemoteListView& operator=(const RemoteListView&) = delete;

  bool Usable() const { return remote_ != nullptr; }
  int Count() const;
  std::wstring Text(int row, int column) const;
  // Every row's texts of columns 0 … columns-1.
  std::vector<std::vector<std::wstring>> Rows(int columns) const;
  // A column's width, and the width a text takes in the list's font, in pixels (-1 when not answered).
  int ColumnWidth(int column) const;
  int StringWidth(const std::wstring& text) const;
  // Selects exactly these rows (and focuses the first).
  bool Select(const std::vector<int>& rows) const;

 private:
  bool SetState(int row, UINT state, UINT mask) const;

  HWND list_;
  HANDLE process_ = nullptr;
  void* remote_ = nullptr;  // an LVITEMW followed by room for a text
};

}  // namespace ui_driver
