// The target of every device operation: the IP field and the device type, checked and converted.
#include <iterator>

#include "device_types.h"
#include "dialog_words.h"
#include "file_client_dlg.h"
#include "ip_text_check.h"
#include "protocol_text.h"
#include "resource.h"

using protocol::DeviceTarget;

namespace app {

namespace {

constexpr std::size_t kIpTextChars = 15;

}  // namespace

bool CFileClientDlg::ResolveTarget(DeviceTarget& target) {
  if (ControlText(IDC_DEVICE_IP).empty()) {
    ShowMessage(DialogText(kEmptyIpMessage), MB_OK);
    return false;
  }

  // Longer text than the field's typing limit would be cut after its 15th character.
  const std::wstring typedIp = ControlText(IDC_DEVICE_IP, kIpTextChars);
  // Only the shape is checked here: a text of that shape that names no address ("999.999.999.999")
  // goes on and fails to connect, with nothing sent. Its groups are read as decimal numbers there.
  if (!IsDottedQuad(typedIp.c_str())) {
    ShowMessage(DialogText(kBadIpMessage), MB_OK);
    return false;
  }

  // Text typed into the combo box's edit field leaves the list without a selection; no type code
  // belongs to that, so nothing is sent.
  const DeviceType* type = DeviceTypeAt(deviceTypeCombo.GetCurSel());
  if (type == nullptr) {
    ShowMessage(DialogText(kNoDeviceTypeMessage), MB_OK);
    return false;
  }

  const std::u16string typeCode(type->code.begin(), type->code.end());  // one ASCII digit
  CopyUnits(typeCode.c_str(), target.typeCode, std::size(target.typeCode));
  CopyIpText(typedIp.c_str(), target.ip, std::size(target.ip));
  return true;
}

}  // namespace app
