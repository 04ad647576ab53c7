// A thin wrapper over a combo box window of a dialog, attached by data exchange.
#pragma once

#include <windows.h>

namespace winkit {

class ComboBox {
 public:
  void Attach(HWND combo) { hwnd = combo; }
  HWND Handle() const { return hwnd; }

  int GetCount() const;
  // CB_ERR (-1) when nothing is selected.
  int GetCurSel() const;
  // -1 clears the selection.
  void SetCurSel(int index);
  // Selects the entry, or clears the selection when the index names no entry. An explicit -1 is
  // needed for that: some platforms keep the old selection for an index past the end of the list.
  void SelectOrClear(int index);

 private:
  HWND hwnd = nullptr;
};

}  // namespace winkit
