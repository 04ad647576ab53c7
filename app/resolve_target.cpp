// The target of every device operation: the IP field and the device type, checked and converted.
#include <iterator>

#include "device_type_code.h"
#include "file_client_dlg.h"
#include "ip_text_check.h"
#include "protocol_text.h"
#include "resource.h"

namespace {

constexpr int kIpTextUnits = 16;  // 15 characters and the terminator

}  // namespace

bool CFileClientDlg::ResolveTarget(DeviceTarget& target) {
  if (ControlText(IDC_DEVICE_IP).empty()) {
    ShowMessage(L"请输入终端IP地址!", MB_OK);
    return false;
  }

  // Longer text than the field's typing limit would be cut after its 15th character.
  wchar_t ipText[kIpTextUnits] = {};
  GetDlgItemTextW(Handle(), IDC_DEVICE_IP, ipText, kIpTextUnits);
  if (!IsDottedQuad(ipText)) {
    ShowMessage(L"IP格式错误,请重新输入!", MB_OK);
    return false;
  }

  // Text typed into the combo box's edit field leaves the list without a selection; no type code
  // belongs to that, so nothing is sent.
  const char16_t* typeCode = DeviceTypeCodeAt(m_deviceTypeCombo.GetCurSel());
  if (typeCode == nullptr) {
    ShowMessage(L"请选择设备类型!", MB_OK);
    return false;
  }

  CopyUnits(typeCode, target.typeCode, std::size(target.typeCode));
  CopyIpText(ipText, target.ip, std::size(target.ip));
  return true;
}
