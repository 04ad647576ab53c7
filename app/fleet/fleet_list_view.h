// The fleet window's list view in report mode: its columns, row texts set only where they changed, the
// selection, and columns sized to their contents.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

#include "fleet/fleet_row.h"

namespace app {

class FleetListView {
 public:
  void Attach(HWND list);
  HWND Handle() const { return listWindow; }

  // Makes the list hold `count` rows (new rows at the end, surplus rows removed from the end).
  void Resize(std::size_t count);
  // Sets the texts of one row; cells whose text is unchanged are not touched.
  void SetRow(std::size_t index, const RowTexts& texts);
  void DeleteRow(std::size_t index);
  void Clear();
  std::size_t Count() const { return shownTexts.size(); }

  std::vector<std::size_t> SelectedRows() const;  // ascending
  void SelectRows(const std::vector<std::size_t>& rows);
  // Each column as wide as its widest text or its header. Measures every cell: for whole-list changes;
  // SetRow widens a column by itself when a new text needs it, so a running job never measures the list.
  void FitColumns();

 private:
  HWND listWindow = nullptr;
  int TextWidth(const std::wstring& text) const;
  void Widen(std::size_t column, int width);

  std::vector<RowTexts> shownTexts;
  std::array<int, kColumnCount> columnWidths{};
};

}  // namespace app
