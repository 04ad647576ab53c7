// The roster row's editor: fields filled from the row, the number and room checked as a swiped card's are.
#include "card_window/card_edit_dialog.h"

#include "card_window_words.h"
#include "fleet_window/fleet_job.h"
#include "resource.h"

namespace app {

// The roster is kept by reference and must outlive the dialog, while the edited row is a copy, so
// cancelling leaves the roster as it was. A row past the end makes at() throw std::out_of_range.
CCardEditDlg::CCardEditDlg(HWND owner, const std::vector<RosterCard>& roster, std::size_t row)
    : winkit::ModalDialog(IDD_CARD_EDIT, owner), cards(roster), editedRow(row), edited(roster.at(row)) {}

bool CCardEditDlg::OnInitDialog() {
  winkit::ModalDialog::OnInitDialog();
  const CardRowWords words = CardRowWordsOf(edited);
  const std::pair<int, std::size_t> fields[] = {
      {IDC_CARD_EDIT_NUMBER, kCardColNumber}, {IDC_CARD_EDIT_AREA, kCardColArea},
      {IDC_CARD_EDIT_BUILDING, kCardColBuilding}, {IDC_CARD_EDIT_UNIT, kCardColUnit},
      {IDC_CARD_EDIT_ROOM, kCardColRoom}, {IDC_CARD_EDIT_HOLDER, kCardColHolder},
      {IDC_CARD_EDIT_NOTE, kCardColNote}};
  for (const auto& [id, column] : fields) SetControlText(id, Wide(words[column]));
  return true;
}

// The number is checked first, then the room. A failure returns without ending the dialog, so the
// user's text stays in the fields to be corrected.
void CCardEditDlg::OnOK() {
  const std::string number = Narrow(ControlText(IDC_CARD_EDIT_NUMBER));
  // The row's index goes along because the roster still holds this row under its old number.
  const CardEntryProblem problem = CheckCardEntry(cards, number, editedRow);
  if (problem != CardEntryProblem::None) {
    ShowMessage(Wide(CardEntryWords(problem, number)), MB_ICONWARNING);
    return;
  }
  const CardRoomEntry room =
      CardRoomOf(Narrow(ControlText(IDC_CARD_EDIT_AREA)), Narrow(ControlText(IDC_CARD_EDIT_BUILDING)),
                 Narrow(ControlText(IDC_CARD_EDIT_UNIT)), Narrow(ControlText(IDC_CARD_EDIT_ROOM)));
  if (!room.problem.empty()) {
    ShowMessage(Wide(room.problem), MB_ICONWARNING);
    return;
  }
  // The copy changes only after both checks have passed, so Edited() never mixes new fields with
  // refused ones.
  edited.number = number;
  edited.room = room.room;
  edited.holder = Narrow(ControlText(IDC_CARD_EDIT_HOLDER));
  edited.note = Narrow(ControlText(IDC_CARD_EDIT_NOTE));
  EndDialog(IDOK);
}

}  // namespace app
