// The door-access parameters: read from the terminal into the dialog, written back after a range check.
#include "command_catalogue.h"
#include "delay_text.h"
#include "door_params.h"
#include "file_client_dlg.h"
#include "resource.h"

void CFileClientDlg::OnGetDoorParams() {
  DeviceTarget target;
  if (!ResolveTarget(target)) return;

  DoorParams params;
  const std::int32_t result = GetDoorParams(target, params);
  if (result == -1) {
    ShowMessage(L"连接终端失败!", MB_ICONERROR);
    return;
  }
  if (result != 0) {
    ShowMessage(L"获取失败!", MB_ICONERROR);
    return;
  }
  // The filled controls are the answer; no message on success. A level or mode that names no
  // list entry leaves its combo box without a selection.
  SetControlText(IDC_UNLOCK_DELAY, DelayToText(params.unlockDelay));
  m_unlockLevelCombo.SelectOrClear(params.unlockLevel);
  SetControlText(IDC_SENSOR_DELAY, DelayToText(params.sensorDelay));
  m_sensorModeCombo.SelectOrClear(params.sensorMode);
}

void CFileClientDlg::OnSetDoorParams() {
  std::int32_t unlockDelay = 0;
  std::int32_t sensorDelay = 0;
  const bool unlockDelayValid =
      ReadDelay(ControlText(IDC_UNLOCK_DELAY), kUnlockDelayMin, kUnlockDelayMax, unlockDelay);
  const bool sensorDelayValid =
      ReadDelay(ControlText(IDC_SENSOR_DELAY), kSensorDelayMin, kSensorDelayMax, sensorDelay);
  if (!unlockDelayValid || !sensorDelayValid) {
    ShowMessage(L"参数错误!", MB_ICONERROR);
    return;
  }

  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  // The selections go out as they are, -1 included when a list has none.
  const std::int32_t unlockLevel = m_unlockLevelCombo.GetCurSel();
  const std::int32_t sensorMode = m_sensorModeCombo.GetCurSel();
  ShowOutcome(SetDoorParams(target, unlockLevel, unlockDelay, sensorMode, sensorDelay), L"设置成功!",
              L"连接终端失败!", L"设置失败!");
}
