// The door-access parameters: read from the terminal into the dialog, written back after a range check.
#include <optional>

#include "dialog_words.h"
#include "door_rules.h"
#include "file_client_dlg.h"
#include "protocol_text.h"
#include "resource.h"

using protocol::DeviceTarget;

namespace app {

void CFileClientDlg::OnGetDoorParams() {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;

  const Attempt attempt = PerformExchange(Operation::DoorGet, target, {});
  if (!attempt.door) {
    ShowOutcome(Operation::DoorGet, attempt.code);
    return;
  }
  // The filled controls are the answer; no message on success. A level or mode that names no
  // list entry leaves its combo box without a selection.
  SetControlText(IDC_UNLOCK_DELAY, FromProtocolText(DelayToText(attempt.door->unlockDelay)));
  unlockLevelCombo.SelectOrClear(attempt.door->unlockLevel);
  SetControlText(IDC_SENSOR_DELAY, FromProtocolText(DelayToText(attempt.door->sensorDelay)));
  sensorModeCombo.SelectOrClear(attempt.door->sensorMode);
}

void CFileClientDlg::OnSetDoorParams() {
  const std::optional<std::int32_t> unlockDelay =
      ReadDelay(ToProtocolText(ControlText(IDC_UNLOCK_DELAY)), kUnlockDelayMin, kUnlockDelayMax);
  const std::optional<std::int32_t> sensorDelay =
      ReadDelay(ToProtocolText(ControlText(IDC_SENSOR_DELAY)), kSensorDelayMin, kSensorDelayMax);
  if (!unlockDelay || !sensorDelay) {
    ShowMessage(DialogText(kBadDoorParamsMessage), MB_ICONERROR);
    return;
  }

  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  // The selections go out as they are, -1 included when a list has none.
  OperationInput input;
  input.door.unlockLevel = unlockLevelCombo.GetCurSel();
  input.door.unlockDelay = *unlockDelay;
  input.door.sensorMode = sensorModeCombo.GetCurSel();
  input.door.sensorDelay = *sensorDelay;
  ShowOutcome(Operation::DoorSet, PerformExchange(Operation::DoorSet, target, input).code);
}

}  // namespace app
