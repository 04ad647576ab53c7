// The main dialog: every control of the tool, the command map and the handlers of every button.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "device_target.h"
#include "operations.h"
#include "serial_card_reader.h"
#include "winkit/combo_box.h"
#include "winkit/command_map.h"
#include "winkit/modal_dialog.h"

namespace app {

class FleetWindowThread;

class CFileClientDlg : public winkit::ModalDialog {
 public:
  CFileClientDlg();
  ~CFileClientDlg() override;  // the card reader stops before its port is closed (member destruction)

 protected:
  void DoDataExchange(winkit::DataExchange& exchange) override;
  bool PreTranslateMessage(MSG* msg) override;
  bool OnInitDialog() override;
  bool OnCommand(WORD id, WORD notifyCode) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
  // With the fleet window running a job, asks first; 是 stops the job and ends the dialog once it has.
  bool CanEnd() override;

 private:
  // Checks the IP field and the device type; shows its own message and returns false on bad input.
  bool ResolveTarget(protocol::DeviceTarget& target);
  // The About and 批量配置 entries of the system menu; true when the command was one of them (the About box
  // has closed; the fleet window stays open beside the dialog).
  bool OpenSystemMenuWindow(WPARAM systemCommand);
  // Opens the fleet window beside the dialog on a thread of its own, or brings the open one to the front.
  void ShowFleetWindow();
  // The fleet window whose link has this token has ended: its thread is joined, and the dialog ends too when
  // it was waiting for that.
  void OnFleetWindowEnded(LPARAM token);
  // The fleet window stays open after the dialog asked it to close (the user kept its results, or a job
  // started meanwhile): so does the dialog.
  void OnFleetWindowStayed(LPARAM token);
  // One message for an operation's result in the operation's own words: success as a plain box,
  // failures with the stop icon.
  void ShowOutcome(Operation operation, std::int32_t result);

  // Device verification (app/verify_handler.cpp).
  void OnVerify();
  // Basic device operations (app/device_operations.cpp).
  void OnSetAddress();
  void OnSyncTime();
  void OnEnableFtp();
  void OnResetDevice();
  void OnRebootDevice();
  // Upgrades (app/upgrade_operations.cpp).
  void OnUpgradeSoftware();
  void OnUpgradeNetwork();
  void OnBrowseSoftware();
  void OnBrowseNetwork();
  void RunUpgrade(Operation operation, int pathEditId, std::string_view missingFileText);
  void BrowseInto(int pathEditId, const wchar_t* filter, const wchar_t* defaultExtension);
  // Door parameters (app/door_operations.cpp).
  void OnGetDoorParams();
  void OnSetDoorParams();
  // Door opening and cards (app/card_operations.cpp).
  void OnUnlock();
  void OnAddCard();
  void OnDeleteCard();
  void RunCardOperation(bool deleting);
  // Serial card reader (app/serial_port_handler.cpp).
  void OnSerialPortSelChange();

  static const winkit::CommandEntry<CFileClientDlg> kCommandMap[];

  // Read by no handler: the data exchange binds them to give the two edits their typing limits and to
  // check the lengths again on the OK path.
  std::wstring ipText;    // bound to edit 1000, limit 15
  std::wstring areaText;  // bound to edit 1004, limit 16
  SerialCardReader cardReader;
  HICON icon;
  winkit::ComboBox unlockLevelCombo;  // 1016
  winkit::ComboBox sensorModeCombo;   // 1017
  winkit::ComboBox deviceTypeCombo;   // 1025
  winkit::ComboBox serialPortCombo;   // 1030
  // The fleet window opened from the system menu and its thread, while it is open (and until its end has been
  // seen); released, the thread is joined. Touched by this dialog's thread only.
  std::unique_ptr<FleetWindowThread> fleetWindow;
  // The user chose to leave: the dialog ends as soon as the fleet window has closed.
  bool endWhenFleetCloses = false;
};

}  // namespace app
