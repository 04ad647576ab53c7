// The editor of one roster row: its number, room, holder and note, checked by the roster's rules before the
// row takes them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

#include "card_roster.h"
#include "winkit/modal_dialog.h"

namespace app {

class CCardEditDlg : public winkit::ModalDialog {
 public:
  // roster: every row, for the check that a number is listed once; row: the one edited.
  CCardEditDlg(HWND owner, const std::vector<RosterCard>& roster, std::size_t row);
  // After IDOK: the row as the user left it.
  const RosterCard& Edited() const { return edited; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  const std::vector<RosterCard>& cards;
  std::size_t editedRow;
  RosterCard edited;
};

}  // namespace app
