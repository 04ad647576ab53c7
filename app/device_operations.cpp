// The basic device operations: address, clock, FTP, reset and reboot of one terminal.
#include "address_text.h"
#include "command_catalogue.h"
#include "file_client_dlg.h"
#include "resource.h"

namespace {

constexpr const wchar_t* kNoTerminal = L"连接终端失败!";

}  // namespace

void CFileClientDlg::OnSetAddress() {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;

  AddressFields fields;
  fields.area = ControlText(IDC_AREA);
  fields.building = ControlText(IDC_BUILDING);
  fields.unit = ControlText(IDC_UNIT);
  fields.room = ControlText(IDC_ROOM);
  fields.deviceNumber = ControlText(IDC_DEVICE_NUMBER);
  AddressText address;
  if (!ComposeAddressText(target.typeCode, fields, address)) {
    // The terminals take at most 15 characters; a cut address would name another room.
    ShowMessage(L"房号过长,请检查输入!", MB_OK);
    return;
  }
  ShowOutcome(SetDeviceAddress(target, address.data()), L"设置成功!", kNoTerminal, L"设置失败!");
}

void CFileClientDlg::OnSyncTime() {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  // Every failure of its own (time record or header not sent) reads as one failure to the user.
  ShowOutcome(SyncDeviceTime(target), L"同步成功!", kNoTerminal, L"同步失败!");
}

void CFileClientDlg::OnEnableFtp() {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  ShowOutcome(EnableFtp(target), L"设置成功!", kNoTerminal, L"设置失败!");
}

void CFileClientDlg::OnResetDevice() {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  ShowOutcome(ResetDevice(target), L"复位成功!", kNoTerminal, L"复位失败!");
}

void CFileClientDlg::OnRebootDevice() {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  ShowOutcome(RebootDevice(target), L"重启成功!", kNoTerminal, L"重启失败!");
}
