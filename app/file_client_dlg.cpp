// The main dialog: construction, start-up defaults, data exchange, command map and the About entry.
#include "file_client_dlg.h"

#include <iterator>
#include <vector>

#include "about_dlg.h"
#include "fleet_window/fleet_window_thread.h"
#include "platform/socket_layer.h"
#include "protocol_text.h"
#include "resource.h"
#include "winkit/data_exchange.h"
#include "winkit/win_app.h"

namespace app {

namespace {

constexpr std::size_t kIpMaxChars = 15;
constexpr std::size_t kAreaMaxChars = 16;
constexpr DWORD kCurrentDirectoryUnits = 260;
// Posted by the fleet window's thread when the window has ended, and when it stays after the dialog asked it
// to close (LPARAM: the link's token).
constexpr UINT kFleetWindowEnded = WM_APP + 20;
constexpr UINT kFleetWindowStayed = WM_APP + 21;

}  // namespace

const winkit::CommandEntry<CFileClientDlg> CFileClientDlg::kCommandMap[] = {
    {IDC_VERIFY, BN_CLICKED, &CFileClientDlg::OnVerify},
    {IDC_SET_ADDRESS, BN_CLICKED, &CFileClientDlg::OnSetAddress},
    {IDC_SYNC_TIME, BN_CLICKED, &CFileClientDlg::OnSyncTime},
    {IDC_ENABLE_FTP, BN_CLICKED, &CFileClientDlg::OnEnableFtp},
    {IDC_RESET_DEVICE, BN_CLICKED, &CFileClientDlg::OnResetDevice},
    {IDC_REBOOT_DEVICE, BN_CLICKED, &CFileClientDlg::OnRebootDevice},
    {IDC_UPGRADE_NETWORK, BN_CLICKED, &CFileClientDlg::OnUpgradeNetwork},
    {IDC_UPGRADE_SOFTWARE, BN_CLICKED, &CFileClientDlg::OnUpgradeSoftware},
    {IDC_UNLOCK, BN_CLICKED, &CFileClientDlg::OnUnlock},
    {IDC_GET_DOOR_PARAMS, BN_CLICKED, &CFileClientDlg::OnGetDoorParams},
    {IDC_SET_DOOR_PARAMS, BN_CLICKED, &CFileClientDlg::OnSetDoorParams},
    {IDC_BROWSE_SOFTWARE, BN_CLICKED, &CFileClientDlg::OnBrowseSoftware},
    {IDC_BROWSE_NETWORK, BN_CLICKED, &CFileClientDlg::OnBrowseNetwork},
    {IDC_ADD_CARD, BN_CLICKED, &CFileClientDlg::OnAddCard},
    {IDC_DELETE_CARD, BN_CLICKED, &CFileClientDlg::OnDeleteCard},
    {IDC_SERIAL_PORT, CBN_SELCHANGE, &CFileClientDlg::OnSerialPortSelChange},
};

CFileClientDlg::CFileClientDlg()
    : winkit::ModalDialog(IDD_FILECLIENT_DIALOG, nullptr),
      icon(LoadIconW(winkit::AppInstance(), MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

CFileClientDlg::~CFileClientDlg() = default;

void CFileClientDlg::DoDataExchange(winkit::DataExchange& exchange) {
  winkit::ModalDialog::DoDataExchange(exchange);
  exchange.Text(IDC_DEVICE_IP, ipText, kIpMaxChars);
  exchange.Text(IDC_AREA, areaText, kAreaMaxChars);
  exchange.Combo(IDC_UNLOCK_LEVEL, unlockLevelCombo);
  exchange.Combo(IDC_SENSOR_MODE, sensorModeCombo);
  exchange.Combo(IDC_DEVICE_TYPE, deviceTypeCombo);
  exchange.Combo(IDC_SERIAL_PORT, serialPortCombo);
}

bool CFileClientDlg::OnCommand(WORD id, WORD notifyCode) {
  return winkit::DispatchCommand(*this, kCommandMap, id, notifyCode);
}

bool CFileClientDlg::OnInitDialog() {
  winkit::ModalDialog::OnInitDialog();

  if (HMENU systemMenu = GetSystemMenu(Handle(), FALSE)) {
    wchar_t aboutText[256] = {};
    if (LoadStringW(winkit::AppInstance(), IDS_ABOUTBOX, aboutText, static_cast<int>(std::size(aboutText))) > 0) {
      AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, aboutText);
    }
    wchar_t fleetText[256] = {};
    if (LoadStringW(winkit::AppInstance(), IDS_FLEET_MENU, fleetText, static_cast<int>(std::size(fleetText))) > 0) {
      AppendMenuW(systemMenu, MF_STRING, IDM_FLEET_WINDOW, fleetText);
    }
  }

  SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

  // Started once for the whole run; every later connection failure is reported by its handler.
  net::Startup();

  // The working directory, not the executable's folder; its text is used as it is, so a drive
  // root gives two separators in a row.
  std::vector<wchar_t> directory(kCurrentDirectoryUnits, L'\0');
  const DWORD length = GetCurrentDirectoryW(kCurrentDirectoryUnits, directory.data());
  const std::wstring currentDirectory = length < kCurrentDirectoryUnits ? directory.data() : L"";
  SetControlText(IDC_SOFTWARE_PATH, currentDirectory + L"\\image.dd");
  SetControlText(IDC_NETWORK_PATH, currentDirectory + L"\\netcfg.dat");

  SetControlText(IDC_DEVICE_IP, L"192.168.1.2");
  deviceTypeCombo.SetCurSel(1);  // "单元门口机"
  SetControlText(IDC_AREA, L"01");
  SetControlText(IDC_BUILDING, L"01");
  SetControlText(IDC_UNIT, L"01");
  SetControlText(IDC_ROOM, L"0101");
  SetControlText(IDC_DEVICE_NUMBER, L"01");
  // The door combo boxes and the serial port start without a selection: no reader runs at start.
  unlockLevelCombo.SetCurSel(-1);
  sensorModeCombo.SetCurSel(-1);
  serialPortCombo.SetCurSel(-1);
  return true;
}

bool CFileClientDlg::OpenSystemMenuWindow(WPARAM systemCommand) {
  if (LOWORD(systemCommand) == IDM_FLEET_WINDOW) {
    ShowFleetWindow();
    return true;
  }
  if (LOWORD(systemCommand) != IDM_ABOUTBOX) return false;
  CAboutDlg about;
  about.DoModal();
  return true;
}

void CFileClientDlg::ShowFleetWindow() {
  if (endWhenFleetCloses) return;  // the program is ending
  if (fleetWindow && fleetWindow->Link().Request(kFleetToFrontMessage, 0)) return;
  // A closing or ended window's thread is joined now; the notice on its way will find no match.
  fleetWindow.reset();
  MainDialogPlace place;
  GetWindowRect(Handle(), &place.frame);
  auto opened = std::make_unique<FleetWindowThread>(
      std::make_shared<FleetWindowLink>(Handle(), kFleetWindowEnded, kFleetWindowStayed, place));
  if (opened->Start()) fleetWindow = std::move(opened);
}

void CFileClientDlg::OnFleetWindowEnded(LPARAM token) {
  if (!fleetWindow || token != fleetWindow->Token()) return;
  fleetWindow.reset();  // joins the thread, which is returning
  if (endWhenFleetCloses) EndDialog(IDCANCEL);
}

void CFileClientDlg::OnFleetWindowStayed(LPARAM token) {
  if (!fleetWindow || token != fleetWindow->Token()) return;
  endWhenFleetCloses = false;
}

bool CFileClientDlg::CanEnd() {
  if (!fleetWindow || fleetWindow->Link().Ended()) return true;
  if (endWhenFleetCloses) return false;  // asked already: the dialog ends once the fleet window has
  FleetWindowLink& link = fleetWindow->Link();
  if (!link.JobRunning()) {
    // An idle fleet window closes with the dialog, after asking on its own thread when its results are not
    // exported yet; the dialog ends once it has closed, or stays when it stays.
    endWhenFleetCloses = true;
    link.Request(kFleetCloseForExitMessage, FALSE);
    return false;
  }
  // 否 is the default: an Enter meant for something else does not stop the job.
  const int answer = ShowMessage(L"批量配置任务正在运行，是否停止任务并退出？\n已完成的终端不会丢失。",
                                 MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  if (answer != IDYES) return false;
  // The fleet window may have closed while the question was open.
  if (!fleetWindow || fleetWindow->Link().Ended()) return true;
  // The exchanges in flight finish, as when the fleet window itself is closed; the dialog ends after them.
  endWhenFleetCloses = true;
  ShowWindow(Handle(), SW_HIDE);
  fleetWindow->Link().Request(kFleetCloseForExitMessage, TRUE);
  return false;
}

bool CFileClientDlg::PreTranslateMessage(MSG* msg) {
  // The system menu posts its commands, so the About entry is caught here before dispatch.
  if (msg->message == WM_SYSCOMMAND && OpenSystemMenuWindow(msg->wParam)) return true;
  return winkit::ModalDialog::PreTranslateMessage(msg);
}

bool CFileClientDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  // The same entry when the command is sent rather than posted, which never passes the loop.
  if (message == WM_SYSCOMMAND && OpenSystemMenuWindow(wParam)) {
    result = 0;
    return true;
  }
  if (message == kFleetWindowEnded || message == kFleetWindowStayed) {
    if (message == kFleetWindowEnded) {
      OnFleetWindowEnded(lParam);
    } else {
      OnFleetWindowStayed(lParam);
    }
    result = 0;
    return true;
  }
  return winkit::ModalDialog::OnMessage(message, wParam, lParam, result);
}

void CFileClientDlg::ShowOutcome(Operation operation, std::int32_t result) {
  ShowMessage(DialogText(MessageFor(operation, result)), OutcomeOf(result) == Outcome::Ok ? MB_OK : MB_ICONERROR);
}

}  // namespace app
