// A thin wrapper over a combo box window of a dialog.
#include "winkit/combo_box.h"

namespace winkit {

int ComboBox::GetCount() const { return static_cast<int>(SendMessageW(hwnd, CB_GETCOUNT, 0, 0)); }

int ComboBox::GetCurSel() const { return static_cast<int>(SendMessageW(hwnd, CB_GETCURSEL, 0, 0)); }

void ComboBox::SetCurSel(int index) { SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

void ComboBox::SelectOrClear(int index) {
  const bool namesEntry = index >= 0 && index < GetCount();
  SetCurSel(namesEntry ? index : -1);
}

}  // namespace winkit
