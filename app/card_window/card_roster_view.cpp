// The roster list: its columns, its texts on request, its selection.
#include "card_window/card_roster_view.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "card_window_words.h"
#include "fleet_window/fleet_job.h"

namespace app {
namespace {

// Column widths in dialog units: a card number of some 16 digits, an address part, a name, a note.
constexpr int kRosterColumnUnits[kCardColumnCount] = {90, 26, 26, 30, 36, 60, 110};

}  // namespace

// Only the pointer is kept, so the vector object must outlive the view and stay in place. Its
// contents may change, with a Refresh after each change. Both members are set before the Refresh
// at the end, which uses them.
void CardRosterView::Attach(HWND list, const std::vector<RosterCard>* cards) {
  listWindow = list;
  roster = cards;
  ListView_SetExtendedListViewStyle(listWindow, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
  for (std::size_t i = 0; i < kCardColumnCount; ++i) {
    // Dialog units to pixels through the dialog's own font and dpi.
    RECT width{0, 0, kRosterColumnUnits[i], 0};
    MapDialogRect(GetParent(listWindow), &width);
    const std::wstring title = Wide(std::string(kCardColumnTitles[i]));
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(title.c_str());
    column.cx = width.right;
    column.iSubItem = static_cast<int>(i);
    ListView_InsertColumn(listWindow, static_cast<int>(i), &column);
  }
  Refresh();
}

void CardRosterView::Refresh() {
  // The list keeps its scroll position when the count changes. The repaint is asked for
  // separately, since a sort changes the texts but not the count.
  ListView_SetItemCountEx(listWindow, static_cast<int>(roster->size()), LVSICF_NOSCROLL);
  InvalidateRect(listWindow, nullptr, FALSE);
}

std::vector<std::size_t> CardRosterView::SelectedRows() const {
  std::vector<std::size_t> rows;
  int row = -1;
  while ((row = ListView_GetNextItem(listWindow, row, LVNI_SELECTED)) >= 0) rows.push_back(static_cast<std::size_t>(row));
  return rows;
}

void CardRosterView::SelectRows(const std::vector<std::size_t>& rows) {
  // Index -1 means every item, so the given rows replace the old selection and an empty vector
  // just clears it. The list keeps selection by index, not by card: after a sort or a deletion an
  // old selection would point at other cards.
  ListView_SetItemState(listWindow, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  for (const std::size_t row : rows) {
    ListView_SetItemState(listWindow, static_cast<int>(row), LVIS_SELECTED, LVIS_SELECTED);
  }
  if (!rows.empty()) {
    // The first row given takes the focus and is scrolled into view, so for several rows the order
    // of the vector matters.
    ListView_SetItemState(listWindow, static_cast<int>(rows.front()), LVIS_FOCUSED, LVIS_FOCUSED);
    ListView_EnsureVisible(listWindow, static_cast<int>(rows.front()), FALSE);
  }
}

bool CardRosterView::OnNotify(const NMHDR& header) {
  if (header.hwndFrom != listWindow || header.code != LVN_GETDISPINFOW) return false;
  // The answer is written into the notification's own structure, hence the cast away from const.
  LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header))->item;
  // Still counts as handled: the request is the list's, but it wants no text or gives no room for
  // one.
  if (!(item.mask & LVIF_TEXT) || item.pszText == nullptr || item.cchTextMax <= 0) return true;
  const auto row = static_cast<std::size_t>(item.iItem);
  const auto column = static_cast<std::size_t>(item.iSubItem);
  // A row can be past the end when cards have been erased and the list has not yet taken the new
  // count; it gets an empty text.
  const std::wstring text =
      row < roster->size() && column < kCardColumnCount ? Wide(CardRowWordsOf((*roster)[row])[column]) : std::wstring();
  // One place is kept for the terminator: with room for 260, a text of 300 characters is cut to
  // 259 and the zero goes to index 259. With room for 1, only the zero is written.
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
  if (length > 0) std::wmemcpy(item.pszText, text.data(), length);
  item.pszText[length] = L'\0';
  return true;
}

}  // namespace app
