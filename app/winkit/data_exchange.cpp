// Data exchange between a dialog's controls and its members.
#include "winkit/data_exchange.h"

#include "winkit/app_message_box.h"
#include "winkit/control_text.h"

namespace winkit {

// Moves values between controls and members in the direction fixed at construction. The first text
// that is too long sets failed, and every later call returns at once, so one pass shows at most
// one message.
void DataExchange::Text(int controlId, std::wstring& value, std::size_t maxChars) {
  if (failed) return;
  HWND control = GetDlgItem(dialog, controlId);
  if (!saving) {
    SetWindowTextW(control, value.c_str());
    SendMessageW(control, EM_LIMITTEXT, static_cast<WPARAM>(maxChars), 0);
    return;
  }
  const std::wstring text = WindowText(control);
  if (text.size() > maxChars) {
    failed = true;
    AppMessageBox(dialog, L"请输入不超过 " + std::to_wstring(maxChars) + L" 个字符。", MB_OK | MB_ICONEXCLAMATION);
    SetFocus(control);
    // 0 and -1 select the whole text, so typing replaces it.
    SendMessageW(control, EM_SETSEL, 0, -1);
    return;
  }
  // A refused text never gets here, so the member keeps its old value.
  value = text;
}

void DataExchange::Combo(int controlId, ComboBox& combo) {
  if (failed) return;
  combo.Attach(GetDlgItem(dialog, controlId));
}

}  // namespace winkit
