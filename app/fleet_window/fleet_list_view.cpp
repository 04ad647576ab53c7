// The fleet window's list view: report mode, full-row selection, texts kept here and given out on request.
#include "fleet_window/fleet_list_view.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "fleet_window/fleet_job.h"

namespace app {
namespace {

// Room around a cell's or the header's text.
constexpr int kCellPadding = 16;
// Texts a job shows, measured when the list is made so that columns do not jump when a job begins (and
// the font's glyphs are loaded then rather than in the middle of one).
constexpr std::array<const wchar_t*, kColumnCount> kWidestExpected = {
    L"0000", L"255.255.255.255", L"", L"00000000000000", L"", L"执行中", L"", L"999.9 MiB / 999.9 MiB",
    L"999.9 秒", L"已回连 99.9 秒", L"2026-12-17 19:40:12 +08:00",
};

// Character cells of a text: CJK and other wide characters take two.
std::size_t CellsOf(const std::wstring& text) {
  // The threshold works on UTF-16 units, without a font: L"执行中" counts 6 cells, L"999.9 秒" counts
  // 6 + 2 = 8. The result is an estimate used to decide whether measuring is worthwhile, not a
  // width.
  std::size_t cells = 0;
  for (const wchar_t c : text) cells += c >= 0x1100 ? 2 : 1;
  return cells;
}

// The column titles as the control takes them.
const std::array<std::wstring, kColumnCount>& WideTitles() {
  // Converted once, at the first call, and kept for the life of the program, so references and
  // c_str() pointers into it stay valid.
  static const std::array<std::wstring, kColumnCount> titles = [] {
    std::array<std::wstring, kColumnCount> wide;
    for (std::size_t i = 0; i < kColumnCount; ++i) wide[i] = Wide(std::string(kColumnTitles[i]));
    return wide;
  }();
  return titles;
}

}  // namespace

RowTexts WideTexts(const RowWords& words) {
  RowTexts texts;
  for (std::size_t i = 0; i < kColumnCount; ++i) texts[i] = Wide(words[i]);
  return texts;
}

ColumnTexts WideTexts(const ColumnWords& words) {
  ColumnTexts texts;
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    for (const std::string& word : words[i]) texts[i].push_back(Wide(word));
  }
  return texts;
}

// Expects the control to have no columns yet. They are inserted with a placeholder width of 60,
// and FitColumns, which needs them to exist, then gives each its measured width.
void FleetListView::Attach(HWND list) {
  listWindow = list;
  shownTexts.clear();
  ListView_SetExtendedListViewStyle(listWindow, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(WideTitles()[i].c_str());
    column.cx = 60;
    // The sub-item number equals the column's index in RowTexts; OnNotify relies on this to find
    // the text.
    column.iSubItem = static_cast<int>(i);
    ListView_InsertColumn(listWindow, static_cast<int>(i), &column);
  }
  FitColumns();
}

// The texts are resized before the control learns the new count, so a row it asks for at once
// already exists here. New rows hold empty texts until SetRow fills them.
void FleetListView::Resize(std::size_t count) {
  if (count == shownTexts.size()) return;
  shownTexts.resize(count);
  ListView_SetItemCountEx(listWindow, static_cast<int>(count), LVSICF_NOSCROLL);
}

// Compares cell by cell, so an unchanged text costs neither a measurement nor a repaint. An index
// past the end is ignored.
void FleetListView::SetRow(std::size_t index, const RowTexts& texts) {
  if (index >= shownTexts.size()) return;
  RowTexts& shown = shownTexts[index];
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    if (shown[column] == texts[column]) continue;
    shown[column] = texts[column];
    Widen(column, shown[column]);
    MarkChanged(index, column);
  }
}

void FleetListView::SetCell(std::size_t index, std::size_t column, const std::wstring& text) {
  if (index >= shownTexts.size() || column >= kColumnCount || shownTexts[index][column] == text) return;
  shownTexts[index][column] = text;
  Widen(column, text);
  MarkChanged(index, column);
}

// Grows one bounding block rather than keeping a list: changes in rows 5 and 2 give rows 2 to 5,
// with 3 and 4 repainted as well. Each column takes one bit of a 32-bit mask, so kColumnCount must
// not exceed 32.
void FleetListView::MarkChanged(std::size_t index, std::size_t column) {
  if (firstChanged > lastChanged) {
    firstChanged = lastChanged = index;
  } else {
    firstChanged = std::min(firstChanged, index);
    lastChanged = std::max(lastChanged, index);
  }
  changedColumns |= 1u << column;
}

std::pair<LONG, LONG> FleetListView::ChangedColumnsSpan(int row) const {
  RECT whole{};
  ListView_GetItemRect(listWindow, row, &whole, LVIR_BOUNDS);
  // Starts inside out, so that the first changed column sets both edges. With no bit set the span
  // would stay inverted; RedrawChanged asks only after a change was marked.
  LONG left = whole.right;
  LONG right = whole.left;
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    if ((changedColumns & (1u << column)) == 0) continue;
    // The first column's sub-item rectangle is the whole row; its own cell is its label's.
    RECT cell{};
    if (!ListView_GetSubItemRect(listWindow, row, static_cast<int>(column), column == 0 ? LVIR_LABEL : LVIR_BOUNDS,
                                 &cell)) {
      // Without a cell's rectangle, the whole row is repainted rather than risk a stale cell.
      return {whole.left, whole.right};
    }
    left = std::min(left, column == 0 ? whole.left : cell.left);
    right = std::max(right, cell.right);
  }
  return {left, right};
}

void FleetListView::RedrawChanged() {
  if (firstChanged <= lastChanged && !shownTexts.empty()) {
    // A virtual list paints from the texts kept here: rows off screen need nothing now.
    const std::size_t top = static_cast<std::size_t>(std::max(ListView_GetTopIndex(listWindow), 0));
    // The count per page covers fully visible rows; the extra one is the row cut off at the bottom
    // edge.
    const std::size_t onScreen = static_cast<std::size_t>(std::max(ListView_GetCountPerPage(listWindow), 0)) + 1;
    const std::size_t first = std::max(firstChanged, top);
    // With top 10 and 20 full rows, the last row on screen is 30: changes in 5 to 12 repaint 10 to
    // 12, while changes in 40 to 50 give first 40 and last 30, so nothing is invalidated. The last
    // bound covers rows deleted since they were marked.
    const std::size_t last = std::min({lastChanged, top + onScreen - 1, shownTexts.size() - 1});
    if (first <= last) {
      RECT firstRow{}, lastRow{};
      ListView_GetItemRect(listWindow, static_cast<int>(first), &firstRow, LVIR_BOUNDS);
      ListView_GetItemRect(listWindow, static_cast<int>(last), &lastRow, LVIR_BOUNDS);
      // Columns have the same left and right edges in every row, so one row is enough to find the
      // span.
      const auto [left, right] = ChangedColumnsSpan(static_cast<int>(first));
      const RECT area{left, firstRow.top, right, lastRow.bottom};
      InvalidateRect(listWindow, &area, FALSE);
    }
  }
  // Back to the empty state (first above last), even when no changed row was on screen: such rows
  // fetch their new texts when scrolled into view.
  firstChanged = 1;
  lastChanged = 0;
  changedColumns = 0;
}

// Later rows shift down by one index, so a caller deleting several goes from the highest to the
// lowest, as CFleetWnd::OnDelete does.
void FleetListView::DeleteRow(std::size_t index) {
  if (index >= shownTexts.size()) return;
  shownTexts.erase(shownTexts.begin() + static_cast<std::ptrdiff_t>(index));
  // The rows below move up: the list's selection and focus go with the indexes, so they are cleared.
  ListView_SetItemState(listWindow, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemCountEx(listWindow, static_cast<int>(shownTexts.size()), LVSICF_NOSCROLL);
  InvalidateRect(listWindow, nullptr, FALSE);
}

// Column widths stay as they are. The background is erased here, because no row is left to paint
// over the old ones.
void FleetListView::Clear() {
  shownTexts.clear();
  ListView_SetItemState(listWindow, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemCountEx(listWindow, 0, 0);
  InvalidateRect(listWindow, nullptr, TRUE);
}

std::vector<std::size_t> FleetListView::SelectedRows() const {
  std::vector<std::size_t> rows;
  int index = -1;
  // Each search starts after the index given, so -1 includes row 0 and the result comes out
  // ascending, which OnDelete depends on.
  while ((index = ListView_GetNextItem(listWindow, index, LVNI_SELECTED)) >= 0) {
    if (static_cast<std::size_t>(index) < shownTexts.size()) rows.push_back(static_cast<std::size_t>(index));
  }
  return rows;
}

void FleetListView::SelectRows(const std::vector<std::size_t>& rows) {
  // Index -1 addresses every row. The mask names selection alone, so the focus mark stays where it
  // is.
  ListView_SetItemState(listWindow, -1, 0, LVIS_SELECTED);
  for (const std::size_t row : rows) {
    ListView_SetItemState(listWindow, static_cast<int>(row), LVIS_SELECTED, LVIS_SELECTED);
  }
}

std::wstring FleetListView::TabSeparated(const std::vector<std::size_t>& rows) const {
  // A tab or a line break inside a cell would split it: each becomes a space.
  const auto clean = [](std::wstring text) {
    std::replace_if(text.begin(), text.end(), [](wchar_t c) { return c == L'\t' || c == L'\r' || c == L'\n'; }, L' ');
    return text;
  };
  std::wstring text;
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    text += (column > 0 ? L"\t" : L"") + WideTitles()[column];
  }
  text += L"\r\n";
  for (const std::size_t row : rows) {
    if (row >= shownTexts.size()) continue;
    for (std::size_t column = 0; column < kColumnCount; ++column) {
      text += (column > 0 ? L"\t" : L"") + clean(shownTexts[row][column]);
    }
    text += L"\r\n";
  }
  return text;
}

// Moves nothing: place i of the result holds the present index of the row that belongs there.
// Texts "b", "a" sorted ascending give {1, 0}, and the caller rearranges its own rows to match.
std::vector<std::size_t> FleetListView::SortedBy(std::size_t column, bool descending) const {
  std::vector<std::size_t> order(shownTexts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (column >= kColumnCount) return order;
  // Addresses and row numbers sort by their numbers (127.0.0.9 before 127.0.0.10), then by text; a bad
  // address has no number and sorts by its text before the good ones.
  std::vector<std::uint64_t> numbers(order.size(), 0);
  // Keys are worked out once per row rather than in each comparison. Other columns keep 0
  // throughout and so compare by text, where "10" comes before "9".
  for (std::size_t row = 0; row < order.size(); ++row) {
    const std::wstring& text = shownTexts[row][column];
    if (column == kColIp) {
      numbers[row] = AddressOrderKey(Narrow(text));
    } else if (column == kColNumber) {
      numbers[row] = std::wcstoull(text.c_str(), nullptr, 10);
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Swapping the operands, unlike negating the result, keeps equal rows equal, so they hold
    // their order when descending too.
    if (descending) std::swap(a, b);
    if (numbers[a] != numbers[b]) return numbers[a] < numbers[b];
    return shownTexts[a][column] < shownTexts[b][column];
  });
  return order;
}

void FleetListView::FocusFirstRowIfNone() {
  if (shownTexts.empty() || ListView_GetNextItem(listWindow, -1, LVNI_FOCUSED) >= 0) return;
  ListView_SetItemState(listWindow, 0, LVIS_FOCUSED, LVIS_FOCUSED);
}

bool FleetListView::OnNotify(const NMHDR& header) {
  // False lets the dialog go on to examine the notification itself, such as a key press or a
  // column click.
  if (header.hwndFrom != listWindow || header.code != LVN_GETDISPINFOW) return false;
  // The answer is written into the control's own structure, hence the cast away from const.
  LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header))->item;
  if (!(item.mask & LVIF_TEXT) || item.pszText == nullptr || item.cchTextMax <= 0) return true;
  const std::size_t row = static_cast<std::size_t>(item.iItem);
  const std::size_t column = static_cast<std::size_t>(item.iSubItem);
  const std::wstring* text = row < shownTexts.size() && column < kColumnCount ? &shownTexts[row][column] : nullptr;
  // cchTextMax counts the terminator: a buffer of 260 takes at most 259 characters, and a longer
  // text is cut.
  const std::size_t room = static_cast<std::size_t>(item.cchTextMax) - 1;
  const std::size_t length = text != nullptr ? std::min(text->size(), room) : 0;
  if (length > 0) std::wmemcpy(item.pszText, text->data(), length);
  // Written for an unknown row or column too, which then shows as empty instead of leaving the
  // buffer as it was.
  item.pszText[length] = L'\0';
  return true;
}

void FleetListView::HoldWidthsFor(const ColumnTexts& jobTexts) {
  // Lifted first, or Widen would put these texts aside instead of widening the columns.
  widthsHeld = false;
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    for (const std::wstring& text : jobTexts[column]) {
      TextWidth(text);  // loads the glyphs even where the cells are known to fit
      Widen(column, text);
    }
  }
  widthsHeld = true;
}

void FleetListView::ReleaseWidths() {
  // Must precede the loop, since Widen would otherwise store each text in outgrown again.
  widthsHeld = false;
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    const std::wstring text = std::move(outgrown[column]);
    outgrown[column].clear();
    if (text.empty()) continue;
    measuredCells[column] = 0;  // measure it now, though its cells were already counted
    Widen(column, text);
  }
}

int FleetListView::TextWidth(const std::wstring& text) const {
  return text.empty() ? 0 : ListView_GetStringWidth(listWindow, text.c_str()) + kCellPadding;
}

// A text with no more cells than the column has seen returns at once; one with more is measured,
// and may still fit. While widths are held, the text is only remembered, replacing one with fewer
// cells, and measuredCells runs ahead of the real width until ReleaseWidths.
void FleetListView::Widen(std::size_t column, const std::wstring& text) {
  const std::size_t cells = CellsOf(text);
  if (cells <= measuredCells[column]) return;
  measuredCells[column] = cells;
  if (widthsHeld) {
    outgrown[column] = text;
    return;
  }
  const int width = TextWidth(text);
  if (width <= columnWidths[column]) return;
  columnWidths[column] = width;
  ListView_SetColumnWidth(listWindow, static_cast<int>(column), width);
}

// The one place a column can become narrower: width and cell count are rebuilt from the title, the
// expected text and the rows present, not from earlier values.
void FleetListView::FitColumns() {
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    const std::wstring& title = WideTitles()[column];
    const std::wstring expected = kWidestExpected[column];
    int widest = std::max(TextWidth(title), TextWidth(expected));
    // Tracked apart from the pixel width, because the text with the most cells need not be the
    // widest in the font.
    std::size_t cells = std::max(CellsOf(title), CellsOf(expected));
    for (const RowTexts& row : shownTexts) {
      widest = std::max(widest, TextWidth(row[column]));
      cells = std::max(cells, CellsOf(row[column]));
    }
    columnWidths[column] = widest;
    measuredCells[column] = cells;
    outgrown[column].clear();
    ListView_SetColumnWidth(listWindow, static_cast<int>(column), widest);
  }
}

}  // namespace app
