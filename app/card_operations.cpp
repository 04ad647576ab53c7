// Door opening and access cards on the terminal's message port.
#include "file_client_dlg.h"
#include "message_channel.h"
#include "protocol_text.h"
#include "resource.h"

namespace {

constexpr const wchar_t* kNoDevice = L"连接设备失败!";

}  // namespace

void CFileClientDlg::OnUnlock() {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  ShowOutcome(SendUnlock(target.ip), L"开锁成功!", kNoDevice, L"开锁失败!");
}

void CFileClientDlg::RunCardOperation(bool deleting) {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;

  // Sent as typed: blanks are part of the number, markup is escaped by the message itself.
  const std::u16string cardNumber = ToProtocolText(ControlText(IDC_CARD_NUMBER));
  if (cardNumber.empty()) {
    ShowMessage(L"卡号为空,请输入卡号!", MB_OK);
    return;
  }
  if (!CardNumberFits(cardNumber, deleting)) {
    ShowMessage(L"卡号过长,请检查输入!", MB_OK);
    return;
  }
  if (deleting) {
    ShowOutcome(DeleteCard(target.ip, cardNumber.c_str()), L"删除卡成功!", kNoDevice, L"删除卡失败!");
  } else {
    ShowOutcome(AddCard(target.ip, cardNumber.c_str()), L"添加卡成功!", kNoDevice, L"添加卡失败!");
  }
}

void CFileClientDlg::OnAddCard() { RunCardOperation(false); }

void CFileClientDlg::OnDeleteCard() { RunCardOperation(true); }
