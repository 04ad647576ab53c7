// "设备验证": does the terminal answer on its command port?
#include "command_channel.h"
#include "file_client_dlg.h"

void CFileClientDlg::OnVerify() {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  // A failed connection and a failed exchange read the same to the user here.
  if (VerifyDevice(target) == 0) {
    ShowMessage(L"系统验证成功!", MB_OK);
  } else {
    ShowMessage(L"连接验证失败!", MB_ICONERROR);
  }
}
