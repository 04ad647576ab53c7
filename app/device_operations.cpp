// The basic device operations: address, clock, FTP, reset and reboot of one terminal.
#include "address_text.h"
#include "dialog_words.h"
#include "file_client_dlg.h"
#include "protocol_text.h"
#include "resource.h"

using protocol::DeviceTarget;

namespace app {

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
    ShowMessage(DialogText(kLongAddressMessage), MB_OK);
    return;
  }
  OperationInput input;
  input.addressText = address.data();
  ShowOutcome(Operation::SetAddress, PerformExchange(Operation::SetAddress, target, input).code);
}

void CFileClientDlg::OnSyncTime() {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  // Every failure of its own (time record or header not sent) reads as one failure to the user.
  ShowOutcome(Operation::SyncTime, PerformExchange(Operation::SyncTime, target, {}).code);
}

void CFileClientDlg::OnEnableFtp() {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  ShowOutcome(Operation::EnableFtp, PerformExchange(Operation::EnableFtp, target, {}).code);
}

void CFileClientDlg::OnResetDevice() {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  ShowOutcome(Operation::Reset, PerformExchange(Operation::Reset, target, {}).code);
}

void CFileClientDlg::OnRebootDevice() {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  ShowOutcome(Operation::Reboot, PerformExchange(Operation::Reboot, target, {}).code);
}

}  // namespace app
