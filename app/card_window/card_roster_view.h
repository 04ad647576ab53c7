// The card window's roster list: a virtual report list whose texts come from the roster itself, row by row as
// the control paints them, so a roster of 100,000 cards costs no item of the control.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

#include "card_roster.h"

namespace app {

class CardRosterView {
 public:
  // list: a report list view made with LVS_OWNERDATA; cards: the roster it shows, owned by the window.
  void Attach(HWND list, const std::vector<RosterCard>* cards);
  HWND Handle() const { return listWindow; }
  // The roster has changed: the list takes its length and repaints.
  void Refresh();
  std::vector<std::size_t> SelectedRows() const;  // ascending
  void SelectRows(const std::vector<std::size_t>& rows);
  // The dialog's WM_NOTIFY from the list: fills in the text the list asks for. True when handled.
  bool OnNotify(const NMHDR& header);

 private:
  HWND listWindow = nullptr;
  const std::vector<RosterCard>* roster = nullptr;
};

}  // namespace app
