// The doors' progress list: its columns, and its cells set as the job's news changes them.
#include "card_window/card_doors_view.h"

#include <commctrl.h>

#include <string>

#include "fleet_window/fleet_job.h"

namespace app {
namespace {

// Column widths in dialog units: an address, a type, "1000/1000", a state with its reason.
constexpr int kDoorColumnUnits[kDoorColumnCount] = {70, 54, 50, 300};

}  // namespace

// Runs before the other methods, on a list that is already a child of its dialog: the column
// widths are measured through the parent.
void CardDoorsView::Attach(HWND list) {
  listWindow = list;
  ListView_SetExtendedListViewStyle(listWindow, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
  for (std::size_t i = 0; i < kDoorColumnCount; ++i) {
    RECT width{0, 0, kDoorColumnUnits[i], 0};
    // Turns dialog units into pixels by the dialog's font: with a horizontal base unit of 8
    // pixels, 70 units become 70 * 8 / 4 = 140.
    MapDialogRect(GetParent(listWindow), &width);
    const std::wstring title = Wide(std::string(kDoorColumnTitles[i]));
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(title.c_str());
    column.cx = width.right;
    column.iSubItem = static_cast<int>(i);
    ListView_InsertColumn(listWindow, static_cast<int>(i), &column);
  }
}

void CardDoorsView::Show(const std::vector<DoorRowWords>& rows) {
  // Painting stays off while the rows are rebuilt, so the list does not flicker through its
  // half-filled states. It has to be switched on again below, followed by a full repaint.
  SendMessageW(listWindow, WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(listWindow);
  // The remembered texts start empty, as the inserted rows do. If old texts stayed here, SetRow
  // would take an equal new text as already shown and leave its cell blank.
  shown.assign(rows.size(), DoorRowWords{});
  for (std::size_t row = 0; row < rows.size(); ++row) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(row);
    item.pszText = const_cast<wchar_t*>(L"");
    ListView_InsertItem(listWindow, &item);
    SetRow(row, rows[row]);
  }
  SendMessageW(listWindow, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(listWindow, nullptr, TRUE);
}

void CardDoorsView::SetRow(std::size_t row, const DoorRowWords& words) {
  // Only rows made by the last Show exist; a later index is ignored.
  if (row >= shown.size()) return;
  for (std::size_t column = 0; column < kDoorColumnCount; ++column) {
    if (shown[row][column] == words[column]) continue;
    shown[row][column] = words[column];
    std::wstring text = Wide(words[column]);
    ListView_SetItemText(listWindow, static_cast<int>(row), static_cast<int>(column), text.data());
  }
}

std::vector<std::size_t> CardDoorsView::SelectedRows() const {
  std::vector<std::size_t> rows;
  // Starting at -1 makes the search begin with row 0. Each call looks after the row given and
  // returns -1 when no selected row is left.
  int row = -1;
  while ((row = ListView_GetNextItem(listWindow, row, LVNI_SELECTED)) >= 0) rows.push_back(static_cast<std::size_t>(row));
  return rows;
}

}  // namespace app
