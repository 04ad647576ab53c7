// Door opening and access cards on the terminal's message port.
#include "card_number.h"
#include "dialog_words.h"
#include "file_client_dlg.h"
#include "protocol_text.h"
#include "resource.h"

using protocol::DeviceTarget;

namespace app {

// An unresolved target ends the command before anything is sent. Opening needs no card, so the
// exchange gets an empty input.
void CFileClientDlg::OnUnlock() {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  ShowOutcome(Operation::Unlock, PerformExchange(Operation::Unlock, target, {}).code);
}

// Both card buttons end here, differing only in the flag. The target is resolved before the number
// is checked, so with both wrong the card message does not appear.
void CFileClientDlg::RunCardOperation(bool deleting) {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;

  OperationInput input;
  input.cardNumber = ToProtocolText(ControlText(IDC_CARD_NUMBER));
  // The check also takes the flag, and only Ok goes on to the exchange.
  switch (CheckCardNumber(input.cardNumber, deleting)) {
    case CardNumberCheck::Empty: ShowMessage(DialogText(kEmptyCardMessage), MB_OK); return;
    case CardNumberCheck::TooLong: ShowMessage(DialogText(kLongCardMessage), MB_OK); return;
    case CardNumberCheck::Ok: break;
  }
  const Operation operation = deleting ? Operation::DeleteCard : Operation::AddCard;
  ShowOutcome(operation, PerformExchange(operation, target, input).code);
}

void CFileClientDlg::OnAddCard() { RunCardOperation(false); }

void CFileClientDlg::OnDeleteCard() { RunCardOperation(true); }

}  // namespace app
