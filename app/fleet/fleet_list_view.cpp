// The fleet window's list view: report mode, full-row selection, texts cached to skip unchanged cells.
#include "fleet/fleet_list_view.h"

#include <commctrl.h>

#include <algorithm>

namespace app {

// Columns are inserted in Column order, so the enum's values serve directly as subitem numbers in
// SetRow. The cache starts empty, which expects a control without rows.
void FleetListView::Attach(HWND list) {
  listWindow = list;
  shownTexts.clear();
  ListView_SetExtendedListViewStyle(listWindow, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(kColumnTitles[i]);
    // A provisional width; FitColumns below replaces it.
    column.cx = 60;
    column.iSubItem = static_cast<int>(i);
    ListView_InsertColumn(listWindow, static_cast<int>(i), &column);
  }
  FitColumns();
}

// Each step changes the control and shownTexts together. New rows start with empty texts in both,
// so SetRow's comparison holds from the start.
void FleetListView::Resize(std::size_t count) {
  while (shownTexts.size() > count) DeleteRow(shownTexts.size() - 1);
  while (shownTexts.size() < count) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(shownTexts.size());
    item.pszText = const_cast<wchar_t*>(L"");
    ListView_InsertItem(listWindow, &item);
    shownTexts.emplace_back();
  }
}

void FleetListView::SetRow(std::size_t index, const RowTexts& texts) {
  if (index >= shownTexts.size()) return;
  RowTexts& shown = shownTexts[index];
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    if (shown[column] == texts[column]) continue;
    shown[column] = texts[column];
    // `shown` already holds the new text here, and the column only ever grows: a shorter text
    // leaves the width alone.
    Widen(column, TextWidth(shown[column]));
    ListView_SetItemText(listWindow, static_cast<int>(index), static_cast<int>(column),
                         const_cast<wchar_t*>(shown[column].c_str()));
  }
}

void FleetListView::DeleteRow(std::size_t index) {
  if (index >= shownTexts.size()) return;
  ListView_DeleteItem(listWindow, static_cast<int>(index));
  // Later rows move up by one in the control as well, so both must lose the same index.
  shownTexts.erase(shownTexts.begin() + static_cast<std::ptrdiff_t>(index));
}

void FleetListView::Clear() {
  ListView_DeleteAllItems(listWindow);
  shownTexts.clear();
}

std::vector<std::size_t> FleetListView::SelectedRows() const {
  std::vector<std::size_t> rows;
  // Starting from -1 makes the search include row 0; each hit is then the starting point for the
  // next.
  int index = -1;
  while ((index = ListView_GetNextItem(listWindow, index, LVNI_SELECTED)) >= 0) rows.push_back(static_cast<std::size_t>(index));
  return rows;
}

void FleetListView::SelectRows(const std::vector<std::size_t>& rows) {
  // Index -1 addresses every item, which clears the old selection before the new rows are marked.
  ListView_SetItemState(listWindow, -1, 0, LVIS_SELECTED);
  for (const std::size_t row : rows) {
    ListView_SetItemState(listWindow, static_cast<int>(row), LVIS_SELECTED, LVIS_SELECTED);
  }
}

namespace {
// Room around a cell's or the header's text.
constexpr int kCellPadding = 16;
}  // namespace

// An empty text counts as 0, without padding; a text 40 pixels wide gives 56.
int FleetListView::TextWidth(const std::wstring& text) const {
  return text.empty() ? 0 : ListView_GetStringWidth(listWindow, text.c_str()) + kCellPadding;
}

void FleetListView::Widen(std::size_t column, int width) {
  if (width <= columnWidths[column]) return;
  columnWidths[column] = width;
  ListView_SetColumnWidth(listWindow, static_cast<int>(column), width);
}

// Unlike Widen, this can also make a column narrower, as it sets the width afresh from the header
// and the cached texts.
void FleetListView::FitColumns() {
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    int widest = TextWidth(kColumnTitles[column]);
    for (const RowTexts& row : shownTexts) widest = std::max(widest, TextWidth(row[column]));
    columnWidths[column] = widest;
    ListView_SetColumnWidth(listWindow, static_cast<int>(column), widest);
  }
}

}  // namespace app
