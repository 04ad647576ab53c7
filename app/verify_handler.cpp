// "设备验证": does the terminal answer on its command port?
#include "file_client_dlg.h"

using protocol::DeviceTarget;

namespace app {

void CFileClientDlg::OnVerify() {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  // A failed connection and a failed exchange read the same to the user here (one word for both).
  ShowOutcome(Operation::Verify, PerformExchange(Operation::Verify, target, {}).code);
}

}  // namespace app
