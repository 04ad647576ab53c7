// The fleet window's list view: a virtual report list whose texts live here and are handed to the control
// only for the rows it paints, so a job's news costs an invalidation, never a round of item updates.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "list_rows.h"

namespace app {

// A row's texts as the list shows them, and per column the texts a job may show (for the widths).
using RowTexts = std::array<std::wstring, kColumnCount>;
using ColumnTexts = std::array<std::vector<std::wstring>, kColumnCount>;
RowTexts WideTexts(const RowWords& words);
ColumnTexts WideTexts(const ColumnWords& words);

class FleetListView {
 public:
  // list: a report list view made with LVS_OWNERDATA.
  void Attach(HWND list);
  HWND Handle() const { return listWindow; }

  // Makes the list hold `count` rows (new rows at the end, surplus rows removed from the end).
  void Resize(std::size_t count);
  // Sets the texts of one row; RedrawChanged then shows every row whose texts changed since its last call.
  void SetRow(std::size_t index, const RowTexts& texts);
  // Sets one cell, as SetRow does: for news that changes one column only (an upload's bytes).
  void SetCell(std::size_t index, std::size_t column, const std::wstring& text);
  // One invalidation over the changed cells on screen, however many they are (each is a Wine server
  // request): the rows from the first changed to the last, across the columns that changed.
  void RedrawChanged();
  void DeleteRow(std::size_t index);
  void Clear();
  std::size_t Count() const { return shownTexts.size(); }

  std::vector<std::size_t> SelectedRows() const;  // ascending
  // The rows' texts as a spreadsheet pastes them: the column titles, then a line per row, tab-separated.
  std::wstring TabSeparated(const std::vector<std::size_t>& rows) const;
  // The order of the rows sorted by a column's texts (addresses by their numbers), stable.
  std::vector<std::size_t> SortedBy(std::size_t column, bool descending) const;
  // Gives the keyboard focus mark to the first row when no row has it: tabbing into the list shows where
  // the arrows start.
  void FocusFirstRowIfNone();
  void SelectRows(const std::vector<std::size_t>& rows);
  // Each column as wide as its widest text or its header. Measures every cell: for whole-list changes;
  // SetRow widens a column by itself when a text longer than any before arrives.
  void FitColumns();

  // Before a job: widens the columns for the texts the job may show, then keeps every width as it is until
  // ReleaseWidths. A width change repaints the whole list and, under Wine, measuring a text loads its
  // glyphs: done now, neither competes with the job's threads for the window's time.
  void HoldWidthsFor(const ColumnTexts& jobTexts);
  // After a job: the columns take the widths of the texts that outgrew them meanwhile.
  void ReleaseWidths();

  // The dialog's WM_NOTIFY from the list: fills in the text the list asks for. True when handled.
  bool OnNotify(const NMHDR& header);

 private:
  int TextWidth(const std::wstring& text) const;
  void Widen(std::size_t column, const std::wstring& text);
  void MarkChanged(std::size_t index, std::size_t column);
  // The changed columns' span on screen, left and right in client coordinates.
  std::pair<LONG, LONG> ChangedColumnsSpan(int row) const;

  HWND listWindow = nullptr;
  std::vector<RowTexts> shownTexts;
  std::array<int, kColumnCount> columnWidths{};
  // The most character cells (a CJK character takes two) of a text measured in each column: a text with
  // no more cells than that fits without being measured, which keeps the font out of a running job.
  std::array<std::size_t, kColumnCount> measuredCells{};
  // During a job: per column, the text with the most cells that arrived unmeasured (empty: none).
  bool widthsHeld = false;
  std::array<std::wstring, kColumnCount> outgrown;
  // Cells changed since the last redraw: rows [firstChanged, lastChanged] (none when firstChanged >
  // lastChanged), across the columns whose bits are set.
  std::size_t firstChanged = 1;
  std::size_t lastChanged = 0;
  std::uint32_t changedColumns = 0;
};

}  // namespace app
