// The serial-port combo box: every selection change moves the card reader to the picked port.
#include "file_client_dlg.h"
#include "resource.h"

namespace app {

void CFileClientDlg::OnSerialPortSelChange() {
  // Every change goes through the closed state, even when it names the port already open.
  cardReader.ClosePort();
  // Item "COM1" is index 0; no selection (-1) gives port 0, which no device answers to.
  const int portNumber = serialPortCombo.GetCurSel() + 1;
  if (!cardReader.OpenPort(portNumber)) {
    ShowMessage(L"打开串口失败!", MB_ICONERROR);
    return;
  }
  if (!cardReader.StartReader()) ShowMessage(L"开启异步读失败!", MB_ICONERROR);
}

}  // namespace app
