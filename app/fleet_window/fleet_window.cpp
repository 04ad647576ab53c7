// The fleet window: building the list, checking the inputs with the dialog's rules and words, and running
// jobs through the adapter while the window keeps answering.
#include "fleet_window/fleet_window.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <utility>

#include "card_ledger.h"
#include "card_window/card_window.h"
#include "fleet_window/fleet_window_memory.h"
#include "fleet_window/fleet_window_place.h"
#include "window_words.h"
#include "ipv4_text.h"

#include "platform/socket_layer.h"
#include "resource.h"
#include "winkit/file_dialogs.h"

using protocol::Expected;

namespace app {

namespace {

constexpr UINT kJobEndedMessage = WM_APP + 1;
constexpr UINT kMoreNewsMessage = WM_APP + 2;
// The longest the window spends applying news in one turn.
constexpr std::chrono::milliseconds kNewsBudget{15};
// The status line repaints as soon as its text is set: during a job, bytes, rate or addresses probed alone
// change it at most this often.
constexpr std::chrono::milliseconds kStatusBytesInterval{500};
constexpr UINT_PTR kRefreshTimer = 1;
// The window looks at the job's news ten times a second: a timer message comes after input and painting,
// so however busy the job, the window answers first.
constexpr UINT kRefreshMs = 100;
constexpr std::size_t kMaxJobs = 1024;
constexpr int kDelayFieldCharacters = 3;

std::wstring CurrentDirectory() {
  wchar_t directory[MAX_PATH] = {};
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, directory);
  return length > 0 && length < MAX_PATH ? std::wstring(directory) : std::wstring();
}

// The list's file filter, shared by the import picker and nothing else.
constexpr wchar_t kListFilter[] = L"终端列表 (*.csv)\0*.csv\0所有文件 (*.*)\0*.*\0";

// The file's name without its folder: the status line names a journal by it.
std::wstring FileNameOf(const std::wstring& path) { return std::filesystem::path(path).filename().wstring(); }

// The dialog's button text of the operation: "设备重启".
std::wstring OperationLabel(Operation operation) {
  for (const auto& [choice, label] : OperationChoices()) {
    if (choice == operation) return label;
  }
  return std::wstring();
}

bool IsPushButton(HWND control) {
  wchar_t className[16] = {};
  if (GetClassNameW(control, className, 16) == 0 || lstrcmpiW(className, L"Button") != 0) return false;
  const LONG_PTR kind = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
  return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
}

// The step check boxes of 一键开通, in the order a plan runs the steps.
constexpr std::pair<int, Step> kStepBoxes[] = {
    {IDC_FLEET_STEP_VERIFY, Step::Verify},     {IDC_FLEET_STEP_SET_ADDRESS, Step::SetAddress},
    {IDC_FLEET_STEP_SYNC_TIME, Step::SyncTime}, {IDC_FLEET_STEP_DOOR, Step::Door},
    {IDC_FLEET_STEP_FTP, Step::Ftp},           {IDC_FLEET_STEP_NETWORK, Step::Network},
    {IDC_FLEET_STEP_SOFTWARE, Step::Software},
};

// The operation list's last entry, after the single operations.

bool ReadCount(const std::wstring& text, std::size_t& value) {
  if (text.empty() || text.size() > 6) return false;
  std::size_t number = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    number = number * 10 + static_cast<std::size_t>(c - L'0');
  }
  value = number;
  return true;
}

}  // namespace

const winkit::CommandEntry<CFleetWnd> CFleetWnd::kCommandMap[] = {
    {IDC_FLEET_IMPORT, BN_CLICKED, &CFleetWnd::OnImport},
    {IDC_FLEET_SCAN, BN_CLICKED, &CFleetWnd::OnScan},
    {IDC_FLEET_ADD, BN_CLICKED, &CFleetWnd::OnAdd},
    {IDC_FLEET_DELETE, BN_CLICKED, &CFleetWnd::OnDelete},
    {IDC_FLEET_CLEAR, BN_CLICKED, &CFleetWnd::OnClear},
    {IDC_FLEET_OPERATION, CBN_SELCHANGE, &CFleetWnd::OnOperationChange},
    {IDC_FLEET_STEP_VERIFY, BN_CLICKED, &CFleetWnd::OnOperationChange},
    {IDC_FLEET_STEP_SET_ADDRESS, BN_CLICKED, &CFleetWnd::OnOperationChange},
    {IDC_FLEET_STEP_SYNC_TIME, BN_CLICKED, &CFleetWnd::OnOperationChange},
    {IDC_FLEET_STEP_DOOR, BN_CLICKED, &CFleetWnd::OnOperationChange},
    {IDC_FLEET_STEP_FTP, BN_CLICKED, &CFleetWnd::OnOperationChange},
    {IDC_FLEET_STEP_NETWORK, BN_CLICKED, &CFleetWnd::OnOperationChange},
    {IDC_FLEET_STEP_SOFTWARE, BN_CLICKED, &CFleetWnd::OnOperationChange},
    {IDC_FLEET_AREA, EN_CHANGE, &CFleetWnd::OnAddressFieldChange},
    {IDC_FLEET_BUILDING, EN_CHANGE, &CFleetWnd::OnAddressFieldChange},
    {IDC_FLEET_UNIT, EN_CHANGE, &CFleetWnd::OnAddressFieldChange},
    {IDC_FLEET_ROOM, EN_CHANGE, &CFleetWnd::OnAddressFieldChange},
    {IDC_FLEET_DEVICE_NUMBER, EN_CHANGE, &CFleetWnd::OnAddressFieldChange},
    {IDC_FLEET_BROWSE_SOFTWARE, BN_CLICKED, &CFleetWnd::OnBrowseSoftware},
    {IDC_FLEET_BROWSE_NETWORK, BN_CLICKED, &CFleetWnd::OnBrowseNetwork},
    {IDC_FLEET_START, BN_CLICKED, &CFleetWnd::OnStart},
    {IDC_FLEET_STOP, BN_CLICKED, &CFleetWnd::OnStop},
    {IDC_FLEET_RETRY, BN_CLICKED, &CFleetWnd::OnRetry},
    {IDC_FLEET_EXPORT, BN_CLICKED, &CFleetWnd::OnExport},
    {IDC_FLEET_RESUME, BN_CLICKED, &CFleetWnd::OnResume},
    {IDC_FLEET_CARDS, BN_CLICKED, &CFleetWnd::OnCards},
    {IDM_FLEET_COPY, 0, &CFleetWnd::OnCopy},
    {IDM_FLEET_SELECT_ALL, 0, &CFleetWnd::OnSelectAll},
    {IDM_FLEET_SELECT_FAILED, 0, &CFleetWnd::OnSelectFailed},
};

CFleetWnd::CFleetWnd(std::wstring listPath, std::shared_ptr<FleetWindowLink> mainLink)
    : winkit::ModalDialog(IDD_FLEET_WINDOW, nullptr), initialList(std::move(listPath)), link(std::move(mainLink)) {}

CFleetWnd::~CFleetWnd() = default;

void CFleetWnd::DoDataExchange(winkit::DataExchange& exchange) {
  exchange.Combo(IDC_FLEET_TYPE, typeCombo);
  exchange.Combo(IDC_FLEET_OPERATION, operationCombo);
  exchange.Combo(IDC_FLEET_UNLOCK_LEVEL, unlockLevelCombo);
  exchange.Combo(IDC_FLEET_SENSOR_MODE, sensorModeCombo);
}

bool CFleetWnd::OnInitDialog() {
  winkit::ModalDialog::OnInitDialog();  // binds the combo boxes
  net::Startup();  // also when the window is the whole program
  // The job's worker only wakes the window; the window takes the news on its own thread.
  job = std::make_unique<JobSession>([window = Handle()] { PostMessageW(window, kJobEndedMessage, 0, 0); });

  auto addItems = [](const winkit::ComboBox& combo, const std::vector<std::wstring>& items) {
    for (const std::wstring& item : items) {
      SendMessageW(combo.Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
  };
  addItems(typeCombo, DeviceTypeNames());
  std::vector<std::wstring> operations;
  for (const auto& choice : OperationChoices()) operations.push_back(choice.second);
  operations.push_back(Wide(std::string(kCommissionLabel)));
  addItems(operationCombo, operations);
  // A new building's first steps: the answer, the room address and the clock.
  for (const int id : {IDC_FLEET_STEP_VERIFY, IDC_FLEET_STEP_SET_ADDRESS, IDC_FLEET_STEP_SYNC_TIME}) {
    CheckDlgButton(Handle(), id, BST_CHECKED);
  }
  addItems(unlockLevelCombo, {L"低电平", L"高电平"});
  addItems(sensorModeCombo, {L"禁用", L"启用"});

  // The dialog's defaults.
  typeCombo.SetCurSel(1);  // "单元门口机"
  operationCombo.SetCurSel(0);
  const std::wstring directory = CurrentDirectory();
  SetControlText(IDC_FLEET_SOFTWARE_PATH, directory + L"\\image.dd");
  SetControlText(IDC_FLEET_NETWORK_PATH, directory + L"\\netcfg.dat");
  SetControlText(IDC_FLEET_AREA, L"01");
  SetControlText(IDC_FLEET_BUILDING, L"01");
  SetControlText(IDC_FLEET_UNIT, L"01");
  SetControlText(IDC_FLEET_ROOM, L"0101");
  SetControlText(IDC_FLEET_DEVICE_NUMBER, L"01");
  addressFields = ReadAddressFields();
  SendMessageW(Control(IDC_FLEET_IP), EM_LIMITTEXT, 15, 0);
  SendMessageW(Control(IDC_FLEET_AREA), EM_LIMITTEXT, 16, 0);
  SendMessageW(Control(IDC_FLEET_UNLOCK_DELAY), EM_LIMITTEXT, kDelayFieldCharacters, 0);
  SendMessageW(Control(IDC_FLEET_SENSOR_DELAY), EM_LIMITTEXT, kDelayFieldCharacters, 0);
  SetControlText(IDC_FLEET_JOBS, L"64");
  SetControlText(IDC_FLEET_CANARY, L"0");
  SetControlText(IDC_FLEET_HALT_AFTER, L"0");
  SetControlText(IDC_FLEET_WAIT_BACK, L"0");
  for (const int id : {IDC_FLEET_JOBS, IDC_FLEET_CANARY, IDC_FLEET_HALT_AFTER, IDC_FLEET_WAIT_BACK}) {
    SendMessageW(Control(id), EM_LIMITTEXT, 4, 0);
  }

  listView.Attach(Control(IDC_FLEET_LIST));
  SendMessageW(Control(IDC_FLEET_PROGRESS), PBM_SETRANGE32, 0, 1000);

  // Everything below the list moves with the bottom edge; the list, the progress bar and the status line
  // take the extra width, the list the extra height too.
  layout.Capture(Handle());
  RECT listPlace{};
  GetWindowRect(listView.Handle(), &listPlace);
  MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&listPlace), 2);
  layout.AnchorBelow(listPlace.bottom, winkit::kAnchorMoveY);
  // The settings group and the job's buttons keep to the right edge, 删除 and 清空 too.
  RECT startPlace{};
  GetWindowRect(Control(IDC_FLEET_START), &startPlace);
  MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&startPlace), 2);
  layout.AnchorRightOf(startPlace.left, listPlace.bottom, winkit::kAnchorMoveX | winkit::kAnchorMoveY);
  layout.Anchor(IDC_FLEET_DELETE, winkit::kAnchorMoveX);
  layout.Anchor(IDC_FLEET_CLEAR, winkit::kAnchorMoveX);
  layout.Anchor(IDC_FLEET_LIST, winkit::kAnchorGrowX | winkit::kAnchorGrowY);
  layout.Anchor(IDC_FLEET_PROGRESS, winkit::kAnchorMoveY | winkit::kAnchorGrowX);
  layout.Anchor(IDC_FLEET_STATUS, winkit::kAnchorMoveY | winkit::kAnchorGrowX);
  RECT window{};
  GetWindowRect(Handle(), &window);
  minimumWindow = SIZE{window.right - window.left, window.bottom - window.top};

  // No default button: Enter does what the focused field means (OnOK), and never starts a job by itself.
  const auto icon = [this](int size) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                         GetSystemMetrics(size), GetSystemMetrics(size), LR_DEFAULTCOLOR));
  };
  SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon(SM_CXICON)));
  SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon(SM_CXSMICON)));
  AddTooltips();
  OnOperationChange();
  EnableForJob(false);
  SetControlText(IDC_FLEET_STATUS, L"列表为空：导入列表、扫描网段或添加终端");
  const FleetWindowMemory memory = RecallFleetWindow();
  // Where the user last left it comes first; else beside the main dialog that opened it.
  if (!ApplyMemory(memory) && link) PlaceBesideMainDialog();
  if (!initialList.empty()) {
    ImportList(initialList);
  } else if (!memory.listFile.empty() && GetFileAttributesW(memory.listFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
    ImportList(memory.listFile);
  }
  // From now on the main dialog's requests reach the window; those made meanwhile come first.
  if (link) link->Attach(Handle());
  return true;
}

void CFleetWnd::PlaceBesideMainDialog() {
  RECT frame{};
  GetWindowRect(Handle(), &frame);
  const SIZE size{frame.right - frame.left, frame.bottom - frame.top};
  const MainDialogPlace& main = link->MainPlace();
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  if (HMONITOR monitor = MonitorFromRect(&main.frame, MONITOR_DEFAULTTONEAREST)) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) work = info.rcWork;
  }
  const POINT origin = FleetWindowOrigin(main.frame, size, work);
  SetWindowPos(Handle(), nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CFleetWnd::ApplyMemory(const FleetWindowMemory& memory) {
  SetControlText(IDC_FLEET_SCAN_RANGE, memory.scanRange);
  const std::pair<int, const std::wstring*> fields[] = {{IDC_FLEET_JOBS, &memory.jobs},
                                                        {IDC_FLEET_CANARY, &memory.canary},
                                                        {IDC_FLEET_HALT_AFTER, &memory.haltAfter},
                                                        {IDC_FLEET_WAIT_BACK, &memory.waitBack}};
  for (const auto& [id, text] : fields) {
    std::size_t value = 0;
    if (ReadCount(*text, value)) SetControlText(id, *text);  // a damaged value keeps the default
  }
  if (memory.placement) {
    WINDOWPLACEMENT placement = *memory.placement;
    // Never reopened minimized; a place on a monitor no longer there is moved onto one by the system.
    if (placement.showCmd != SW_SHOWMAXIMIZED) placement.showCmd = SW_SHOWNORMAL;
    placement.flags = 0;
    RECT& place = placement.rcNormalPosition;
    if (place.right - place.left >= minimumWindow.cx && place.bottom - place.top >= minimumWindow.cy) {
      return SetWindowPlacement(Handle(), &placement) != FALSE;
    }
  }
  return false;
}

void CFleetWnd::Remember() {
  FleetWindowMemory memory;
  memory.listFile = listFile;
  memory.scanRange = ControlText(IDC_FLEET_SCAN_RANGE);
  memory.jobs = ControlText(IDC_FLEET_JOBS);
  memory.canary = ControlText(IDC_FLEET_CANARY);
  memory.haltAfter = ControlText(IDC_FLEET_HALT_AFTER);
  memory.waitBack = ControlText(IDC_FLEET_WAIT_BACK);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (GetWindowPlacement(Handle(), &placement)) memory.placement = placement;
  RememberFleetWindow(memory);
}

bool CFleetWnd::OnCommand(WORD id, WORD notifyCode) {
  return winkit::DispatchCommand(*this, kCommandMap, id, notifyCode);
}

bool CFleetWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  switch (message) {
    case WM_SIZE:
      layout.Apply();
      return false;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      if (minimumWindow.cx > 0) limits->ptMinTrackSize = POINT{minimumWindow.cx, minimumWindow.cy};
      result = 0;
      return true;
    }
    case WM_TIMER:
      if (wParam != kRefreshTimer) return false;
      TakeJobNews();
      result = 0;
      return true;
    case kMoreNewsMessage:
      ShowPendingNews();
      result = 0;
      return true;
    case kJobEndedMessage:
      TakeJobNews();
      result = 0;
      return true;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (listView.OnNotify(*header)) {
        result = 0;
        return true;
      }
      if (header->idFrom != IDC_FLEET_LIST) return false;
      if (header->code == LVN_KEYDOWN) {
        const WORD key = reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey;
        const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        if (key == VK_DELETE) OnDelete();
        if (control && key == 'A') OnSelectAll();
        if (control && key == 'C') OnCopy();
      } else if (header->code == LVN_COLUMNCLICK) {
        SortBy(static_cast<std::size_t>(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem));
      } else if (header->code == NM_SETFOCUS) {
        listView.FocusFirstRowIfNone();
      } else {
        return false;
      }
      result = 0;
      return true;
    }
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wParam) != listView.Handle()) return false;
      ShowContextMenu(lParam);
      result = 0;
      return true;
    case kFleetToFrontMessage:
      ComeToFront();
      result = 0;
      return true;
    case kFleetCloseForExitMessage:
      CloseForExit(wParam != 0);
      result = 0;
      return true;
    case WM_DESTROY:
      if (link) link->Detach();  // the handle is about to go: no request may be posted to it any more
      return false;
    default: return winkit::ModalDialog::OnMessage(message, wParam, lParam, result);
  }
}

void CFleetWnd::AddTooltips() {
  tooltips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Handle(), nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (tooltips == nullptr) return;
  SendMessageW(tooltips, TTM_SETMAXTIPWIDTH, 0, 400);
  const std::pair<int, const wchar_t*> tips[] = {
      {IDC_FLEET_JOBS, L"同时进行的终端数（1-1024），即命令行的 --jobs"},
      {IDC_FLEET_CANARY, L"先对这么多台终端执行；其中有失败则其余不再执行（0：不先行），即命令行的 --canary"},
      {IDC_FLEET_HALT_AFTER, L"失败达到这么多台后，其余不再执行（0：不停止），即命令行的 --halt-after"},
      {IDC_FLEET_WAIT_BACK, L"重启或升级后等待终端重新应答的秒数（0：不等待），即命令行的 --wait-back"},
  };
  for (const auto& [id, text] : tips) {
    TOOLINFOW tool = {};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Handle();
    tool.uId = reinterpret_cast<UINT_PTR>(Control(id));
    tool.lpszText = const_cast<wchar_t*>(text);
    SendMessageW(tooltips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void CFleetWnd::OnCopy() {
  std::vector<std::size_t> chosen = listView.SelectedRows();
  if (chosen.empty()) return;
  const std::wstring text = listView.TabSeparated(chosen);
  if (!OpenClipboard(Handle())) return;
  EmptyClipboard();
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* place = GlobalLock(memory)) {
      std::memcpy(place, text.c_str(), bytes);
      GlobalUnlock(memory);
      if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);  // else the clipboard owns it
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

void CFleetWnd::OnSelectAll() {
  std::vector<std::size_t> all(rows.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  listView.SelectRows(all);
}

void CFleetWnd::OnSelectFailed() {
  std::vector<std::size_t> failed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A row in doubt is chosen with the failed ones: a retry is how the user sends it again.
    const bool retry = rows[i].result && (rows[i].result->status == TargetStatus::Failed ||
                                          rows[i].result->status == TargetStatus::InDoubt);
    if (retry && !rows[i].running) failed.push_back(i);
  }
  listView.SelectRows(failed);
  if (!failed.empty()) ListView_EnsureVisible(listView.Handle(), static_cast<int>(failed.front()), FALSE);
}

void CFleetWnd::SortBy(std::size_t column) {
  if (jobShown || column >= kColumnCount || rows.empty()) return;  // a job's rows keep their places
  sortDescending = column == sortColumn && !sortDescending;
  sortColumn = column;
  const std::vector<std::size_t> order = listView.SortedBy(column, sortDescending);
  std::vector<FleetRow> sorted;
  sorted.reserve(rows.size());
  std::vector<std::size_t> placeOf(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    sorted.push_back(std::move(rows[order[i]]));
    placeOf[order[i]] = i;
  }
  rows = std::move(sorted);
  for (std::size_t& row : jobRows) row = placeOf[row];
  listView.SelectRows({});
  ShowAllRows();
}

void CFleetWnd::ShowContextMenu(LPARAM at) {
  POINT place{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
  if (at == static_cast<LPARAM>(-1)) {
    // From the keyboard (Shift+F10, the menu key): at the focused row, or the list's corner.
    const int focused = ListView_GetNextItem(listView.Handle(), -1, LVNI_FOCUSED);
    RECT item{};
    place = POINT{8, 8};
    if (focused >= 0 && ListView_GetItemRect(listView.Handle(), focused, &item, LVIR_LABEL)) {
      place = POINT{item.left + 8, item.bottom};
    }
    ClientToScreen(listView.Handle(), &place);
  }
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  const bool chosen = !listView.SelectedRows().empty();
  const UINT whenChosen = chosen && !jobShown ? MF_ENABLED : MF_GRAYED;
  AppendMenuW(menu, MF_STRING | whenChosen, IDC_FLEET_RETRY, L"重试所选(&R)");
  AppendMenuW(menu, MF_STRING | (chosen ? MF_ENABLED : MF_GRAYED), IDM_FLEET_COPY, L"复制(&C)\tCtrl+C");
  AppendMenuW(menu, MF_STRING | whenChosen, IDC_FLEET_DELETE, L"删除(&D)\tDel");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING | (rows.empty() ? MF_GRAYED : MF_ENABLED), IDM_FLEET_SELECT_ALL, L"全选(&A)\tCtrl+A");
  AppendMenuW(menu, MF_STRING | (rows.empty() ? MF_GRAYED : MF_ENABLED), IDM_FLEET_SELECT_FAILED, L"选择失败的行(&F)");
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, place.x, place.y, 0, Handle(), nullptr);
  DestroyMenu(menu);
}

void CFleetWnd::OnOK() {
  // Enter does what the focused field means: 网段 scans, 设备IP adds, a focused button is pressed. Anywhere
  // else it does nothing: a key alone never starts a job.
  HWND focus = GetFocus();
  if (focus == nullptr || GetParent(focus) != Handle()) return;
  switch (GetDlgCtrlID(focus)) {
    case IDC_FLEET_SCAN_RANGE: OnScan(); return;
    case IDC_FLEET_IP: OnAdd(); return;
    default:
      if (IsPushButton(focus) && IsWindowEnabled(focus)) SendMessageW(focus, BM_CLICK, 0, 0);
      return;
  }
}

void CFleetWnd::OnCancel() {
  if (job && job->Running()) {
    if (job->StopRequested()) return;  // already stopping; the window closes when it has
    // 否 is the default: an Enter meant for something else does not stop the job.
    const int answer = ShowMessage(L"任务正在运行，是否停止任务并关闭窗口？\n已完成的终端不会丢失。",
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer != IDYES) return;
    StopJobAndClose();
    return;
  }
  if (resultsNotExported && !AskBeforeDiscarding(L"关闭窗口")) return;
  Close();
}

void CFleetWnd::Close() {
  Remember();  // while the window and its fields still exist
  // A request the main dialog makes from now on finds the window closing: it opens a new one instead.
  if (link) link->Detach();
  EndDialog(IDCANCEL);
}

bool CFleetWnd::AskBeforeDiscarding(const std::wstring& action) {
  std::wstring question = L"列表中的结果尚未导出报告，是否" + action + L"？";
  if (!lastJournal.empty()) question += L"\n已完成的终端记录在作业日志中：\n" + lastJournal;
  return ShowMessage(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

bool CFleetWnd::Confirm(Operation operation, std::size_t count, std::size_t doneEarlier, std::size_t held) {
  return Confirm(OperationLabel(operation), ChangesTerminals(operation), count, doneEarlier, held);
}

bool CFleetWnd::Confirm(const Plan& plan, std::size_t count, std::size_t doneEarlier) {
  return Confirm(Wide(WindowPlanWords(plan)), ChangesTerminals(plan), count, doneEarlier);
}

bool CFleetWnd::Confirm(const std::wstring& what, bool changesTerminals, std::size_t count, std::size_t doneEarlier,
                        std::size_t held) {
  if (!changesTerminals) return true;
  const std::wstring question = Wide(WindowJobQuestion(Narrow(what), count, doneEarlier, held));
  // 否 is the default: an Enter meant for something else does not confirm.
  return ShowMessage(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CFleetWnd::OnDpiChanged(UINT madeAtDpi, UINT dpi) {
  layout.Scale(static_cast<int>(dpi), static_cast<int>(madeAtDpi));
  RECT frame{0, 0, layout.MinimumClientSize().cx, layout.MinimumClientSize().cy};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(Handle(), GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(Handle(), GWL_EXSTYLE)));
  minimumWindow = SIZE{frame.right - frame.left, frame.bottom - frame.top};
  listView.FitColumns();  // the list has the font for the new dpi
}

bool CFleetWnd::JobRunning() const { return job && job->Running(); }

void CFleetWnd::ComeToFront() {
  if (IsIconic(Handle())) ShowWindow(Handle(), SW_RESTORE);
  SetForegroundWindow(Handle());
}

void CFleetWnd::CloseForExit(bool stopJob) {
  // The card window goes first: its job stopped, or it stays and so does this window.
  if (cardWindow != nullptr && !cardWindow->CloseForExit(stopJob)) {
    link->ReportStayed();
    return;
  }
  if (stopJob) {
    StopJobAndClose();
    return;
  }
  // The main dialog asked without a job running; one may have started since, or the user keeps the results.
  if (jobShown || (resultsNotExported && !AskBeforeDiscarding(L"退出"))) {
    link->ReportStayed();
    return;
  }
  Close();
}

void CFleetWnd::StopJobAndClose() {
  if (!JobRunning()) {
    Close();
    return;
  }
  closeWhenEnded = true;
  job->RequestStop();
  ShowJobStatus();
}

AddressParts CFleetWnd::ReadAddressFields() const {
  AddressParts fields;
  fields.area = Narrow(ControlText(IDC_FLEET_AREA));
  fields.building = Narrow(ControlText(IDC_FLEET_BUILDING));
  fields.unit = Narrow(ControlText(IDC_FLEET_UNIT));
  fields.room = Narrow(ControlText(IDC_FLEET_ROOM));
  fields.deviceNumber = Narrow(ControlText(IDC_FLEET_DEVICE_NUMBER));
  return fields;
}

bool CFleetWnd::CommissionChosen() const {
  return operationCombo.GetCurSel() == static_cast<int>(OperationChoices().size());
}

Plan CFleetWnd::ChosenPlan() const {
  std::vector<Step> chosen;
  for (const auto& [id, step] : kStepBoxes) {
    if (IsDlgButtonChecked(Handle(), id) == BST_CHECKED) chosen.push_back(step);
  }
  return MakePlan(chosen);
}

Operation CFleetWnd::SelectedOperation() const {
  const auto choices = OperationChoices();
  const int index = operationCombo.GetCurSel();
  return index >= 0 && static_cast<std::size_t>(index) < choices.size() ? choices[index].first : Operation::Verify;
}

void CFleetWnd::ShowRow(std::size_t index) { listView.SetRow(index, WideTexts(RowWordsOf(rows[index], index, addressFields))); }

void CFleetWnd::ShowAllRows() {
  listView.Resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) ShowRow(i);
  listView.FitColumns();
  listView.RedrawChanged();
}

std::size_t CFleetWnd::AppendRows(std::vector<ListedTarget> targets) {
  const std::size_t first = rows.size();
  const std::size_t alreadyListed = AppendUnlisted(rows, std::move(targets));
  // Only the new rows: a scan adds a few at a time to a list that may already be long.
  listView.Resize(rows.size());
  for (std::size_t i = first; i < rows.size(); ++i) ShowRow(i);
  listView.RedrawChanged();
  return alreadyListed;
}

std::size_t CFleetWnd::PlaceScannedRows(std::vector<ListedTarget> targets) {
  const std::vector<std::size_t> selected = listView.SelectedRows();
  const PlacedRows placed = PlaceUnlisted(rows, scanFirstRow, std::move(targets));
  listView.Resize(rows.size());
  for (std::size_t i = placed.firstChanged; i < rows.size(); ++i) ShowRow(i);
  listView.RedrawChanged();
  // A row chosen during the scan stays chosen where it has moved to.
  if (std::any_of(selected.begin(), selected.end(), [&](std::size_t row) { return row >= placed.firstChanged; })) {
    std::vector<std::size_t> moved;
    for (const std::size_t row : selected) {
      if (row < placed.placeOf.size()) moved.push_back(placed.placeOf[row]);
    }
    listView.SelectRows(moved);
  }
  return placed.alreadyListed;
}

void CFleetWnd::OnImport() {
  if (jobShown) return;
  std::wstring path;
  if (!winkit::PickFileToOpen(Handle(), kListFilter, L"csv", winkit::PickerStart{}, path)) return;
  ImportList(path);
}

void CFleetWnd::ImportList(const std::wstring& path) {
  Expected<std::vector<ListedTarget>> imported = ImportTargetList(Narrow(path));
  if (!imported) {
    ShowMessage(Wide(imported.error()), MB_ICONERROR);
    return;
  }
  const std::size_t bad = static_cast<std::size_t>(std::count_if(
      imported->begin(), imported->end(), [](const auto& t) { return !t.target.error.empty(); }));
  const std::size_t count = imported->size();
  const std::size_t alreadyListed = AppendRows(std::move(*imported));
  listFile = path;
  std::wstring status = L"已导入 " + std::to_wstring(count) + L" 行，其中无效 " + std::to_wstring(bad) + L" 行（不会发送）";
  if (alreadyListed > 0) status += L"，" + std::to_wstring(alreadyListed) + L" 行的地址已在列表中（未重复添加）";
  SetControlText(IDC_FLEET_STATUS, status);
  lastStatus.clear();
}

void CFleetWnd::OnScan() {
  if (jobShown) return;
  RolloutSettings settings;
  if (!ReadSettings(settings)) return;
  const Expected<void> started = job->StartScan(Narrow(ControlText(IDC_FLEET_SCAN_RANGE)), typeCombo.GetCurSel(),
                                                std::max<std::size_t>(settings.jobs, 64));
  if (!started) {
    ShowMessage(Wide(started.error()), MB_ICONERROR);
    return;
  }
  scanning = true;
  scanFirstRow = rows.size();
  scanAlreadyListed = 0;
  scanNews = ScanNews{};
  ShowProgress(0);
  jobRows.clear();
  jobStarted = std::chrono::steady_clock::now();
  EnableForJob(true);
  SetTimer(Handle(), kRefreshTimer, kRefreshMs, nullptr);
  ShowJobStatus();
}

void CFleetWnd::OnAdd() {
  if (jobShown) return;
  ListedTarget added = AddedTarget(Narrow(ControlText(IDC_FLEET_IP)), typeCombo.GetCurSel());
  if (!added.target.error.empty()) {
    // The dialog's own words for a bad IP; nothing is added.
    ShowMessage(Wide(added.target.error), MB_OK);
    return;
  }
  const std::wstring ip = Wide(added.target.ip);
  std::vector<ListedTarget> one;
  one.push_back(std::move(added));
  if (AppendRows(std::move(one)) > 0) {
    SetControlText(IDC_FLEET_STATUS, ip + L" 已在列表中");
    lastStatus.clear();
    return;
  }
  SetControlText(IDC_FLEET_IP, L"");
}

void CFleetWnd::OnDelete() {
  if (jobShown) return;
  const std::vector<std::size_t> selected = listView.SelectedRows();
  if (selected.empty()) return;
  for (auto row = selected.rbegin(); row != selected.rend(); ++row) {
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*row));
    listView.DeleteRow(*row);
  }
  hasResults = hasResults && !rows.empty();
  jobRows.clear();
  ShowAllRows();  // the numbers of the rows below have changed
  if (!rows.empty()) {
    const std::size_t focus = std::min(selected.front(), rows.size() - 1);
    listView.SelectRows({focus});
    ListView_SetItemState(listView.Handle(), static_cast<int>(focus), LVIS_FOCUSED, LVIS_FOCUSED);
  }
}

void CFleetWnd::OnClear() {
  if (jobShown || rows.empty()) return;
  if (resultsNotExported ? !AskBeforeDiscarding(L"清空列表")
                         : ShowMessage(L"是否清空列表？", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    return;
  }
  rows.clear();
  jobRows.clear();
  hasResults = false;
  resultsNotExported = false;
  listView.Clear();
  ShowProgress(0);
  SetControlText(IDC_FLEET_STATUS, L"列表为空：导入列表、扫描网段或添加终端");
}

void CFleetWnd::OnOperationChange() {
  const bool commission = CommissionChosen();
  // 一键开通 asks for what its checked steps need; a single operation for what it needs.
  const NeededInputs needed = commission ? InputsNeededBy(ChosenPlan()) : InputsNeededBy(SelectedOperation());
  auto enable = [&](int id, bool on) { EnableWindow(Control(id), on && !jobShown); };
  for (const auto& box : kStepBoxes) enable(box.first, commission);
  enable(IDC_FLEET_CARD, needed.card);
  enable(IDC_FLEET_SOFTWARE_PATH, needed.software);
  enable(IDC_FLEET_BROWSE_SOFTWARE, needed.software);
  enable(IDC_FLEET_NETWORK_PATH, needed.network);
  enable(IDC_FLEET_BROWSE_NETWORK, needed.network);
  for (const int id : {IDC_FLEET_AREA, IDC_FLEET_BUILDING, IDC_FLEET_UNIT, IDC_FLEET_ROOM, IDC_FLEET_DEVICE_NUMBER}) {
    enable(id, needed.address);
  }
  for (const int id : {IDC_FLEET_UNLOCK_LEVEL, IDC_FLEET_UNLOCK_DELAY, IDC_FLEET_SENSOR_MODE, IDC_FLEET_SENSOR_DELAY}) {
    enable(id, needed.door);
  }
}

void CFleetWnd::OnAddressFieldChange() {
  // Read here only: the fields cannot change during a job, whose news would otherwise read them each time.
  addressFields = ReadAddressFields();
  if (listView.Handle() == nullptr) return;  // during the window's own initialisation
  for (std::size_t i = 0; i < rows.size(); ++i) ShowRow(i);
  listView.RedrawChanged();
}

void CFleetWnd::OnBrowseSoftware() {
  if (jobShown) return;
  std::wstring path;
  if (winkit::PickFileToOpen(Handle(), L"*.dd\0*.dd\0", L"dd", winkit::PickerStart{}, path)) {
    SetControlText(IDC_FLEET_SOFTWARE_PATH, path);
  }
}

void CFleetWnd::OnBrowseNetwork() {
  if (jobShown) return;
  std::wstring path;
  if (winkit::PickFileToOpen(Handle(), L"*.dat;*.xml\0*.dat;*.xml\0", L"dat", winkit::PickerStart{}, path)) {
    SetControlText(IDC_FLEET_NETWORK_PATH, path);
  }
}

bool CFleetWnd::ReadSettings(RolloutSettings& settings) {
  std::size_t waitBack = 0;
  if (!ReadCount(ControlText(IDC_FLEET_JOBS), settings.jobs) || settings.jobs < 1 || settings.jobs > kMaxJobs) {
    ShowMessage(L"并发数应为 1-1024!", MB_OK);
    return false;
  }
  if (!ReadCount(ControlText(IDC_FLEET_CANARY), settings.canary) ||
      !ReadCount(ControlText(IDC_FLEET_HALT_AFTER), settings.haltAfter) ||
      !ReadCount(ControlText(IDC_FLEET_WAIT_BACK), waitBack)) {
    ShowMessage(L"参数错误!", MB_ICONERROR);
    return false;
  }
  settings.waitBackSeconds = static_cast<unsigned>(waitBack);
  return true;
}

void CFleetWnd::OnStart() {
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].Bad()) all.push_back(i);
  }
  RunRows(all);
}

void CFleetWnd::OnRetry() {
  std::vector<std::size_t> chosen;
  for (const std::size_t row : listView.SelectedRows()) {
    if (!rows[row].Bad()) chosen.push_back(row);
  }
  RunRows(chosen);
}

InputFields CFleetWnd::ReadInputFields() const {
  InputFields fields;
  fields.softwarePath = Narrow(ControlText(IDC_FLEET_SOFTWARE_PATH));
  fields.networkPath = Narrow(ControlText(IDC_FLEET_NETWORK_PATH));
  fields.unlockLevel = unlockLevelCombo.GetCurSel();
  fields.unlockDelay = Narrow(ControlText(IDC_FLEET_UNLOCK_DELAY));
  fields.sensorMode = sensorModeCombo.GetCurSel();
  fields.sensorDelay = Narrow(ControlText(IDC_FLEET_SENSOR_DELAY));
  fields.cardNumber = Narrow(ControlText(IDC_FLEET_CARD));
  return fields;
}

void CFleetWnd::RunRows(const std::vector<std::size_t>& chosen) {
  if (jobShown) return;
  if (chosen.empty()) {
    ShowMessage(rows.empty() ? L"列表为空,请先导入或添加终端!" : L"没有可执行的终端!", MB_OK);
    return;
  }
  if (CommissionChosen()) {
    RolloutSettings settings;
    if (ReadSettings(settings)) RunCommissionRows(chosen, settings);
    return;
  }
  const Operation operation = SelectedOperation();
  const Expected<std::shared_ptr<const PreparedInput>> input = CheckOperationInput(operation, ReadInputFields());
  if (!input) {
    ShowMessage(Wide(input.error()), InputMessageIcon(operation));
    return;
  }
  RolloutSettings settings;
  if (!ReadSettings(settings)) return;
  if (!Confirm(operation, chosen.size(), 0)) return;

  const AddressParts& address = addressFields;
  std::vector<Target> targets;
  targets.reserve(chosen.size());
  jobFileSize = UploadSize(**input);
  for (const std::size_t row : chosen) {
    targets.push_back(TargetForJob(rows[row].listed, address, operation));
    rows[row].result.reset();
    rows[row].commission.reset();
    rows[row].running = false;
    rows[row].sent = 0;
    rows[row].fileSize = jobFileSize;
  }
  BeginJob(operation, chosen, jobFileSize);
  WatchJob(job->StartRollout(std::move(targets), chosen, *input, settings));
}

void CFleetWnd::RunCommissionRows(const std::vector<std::size_t>& chosen, const RolloutSettings& settings) {
  const Expected<CheckedCommission> checked = CheckCommissionInput(ChosenPlan(), ReadInputFields());
  if (!checked) {
    ShowMessage(Wide(checked.error()), MB_ICONERROR);
    return;
  }
  const Plan& plan = checked->plan;
  // A row that ran this plan before continues at its first unfinished step; any other starts afresh.
  std::vector<Target> targets;
  std::vector<CommissionResult> earlier;
  std::size_t doneEarlier = 0;
  for (const std::size_t row : chosen) {
    targets.push_back(TargetForCommission(rows[row].listed, addressFields, *checked));
    const bool samePlan = rows[row].commission && rows[row].commission->plan.steps == plan.steps;
    earlier.push_back(samePlan ? rows[row].commission->result : FreshCommissionResult(plan, targets.back()));
    if (samePlan && !FirstUnfinishedStep(plan, earlier.back())) ++doneEarlier;
  }
  if (!Confirm(plan, chosen.size() - doneEarlier, doneEarlier)) return;

  for (std::size_t k = 0; k < chosen.size(); ++k) {
    FleetRow& row = rows[chosen[k]];
    row.commission = RowCommission{plan, earlier[k], std::nullopt};
    row.commission->result.target = targets[k];
    row.result.reset();
    row.running = false;
    row.sent = 0;
    row.fileSize = checked->softwareSize;
  }
  jobPlan = plan;
  BeginJob(Operation::Verify, chosen, checked->softwareSize);
  jobPlan = plan;  // BeginJob forgets the plan of an earlier job
  WatchJob(job->StartCommission(std::move(targets), chosen, *checked, settings, std::move(earlier)));
}

void CFleetWnd::BeginJob(Operation operation, std::vector<std::size_t> rowsOfJob, std::int64_t fileSize) {
  listView.HoldWidthsFor(WideTexts(WidestWordsOf(operation)));
  scanning = false;
  jobOperation = operation;
  jobPlan.reset();
  jobFileSize = fileSize;
  hasResults = true;
  jobRows = std::move(rowsOfJob);
  jobStarted = std::chrono::steady_clock::now();
  jobBegan = std::chrono::system_clock::now();
  for (const std::size_t row : jobRows) ShowRow(row);
  listView.RedrawChanged();
  ShowProgress(0);
  EnableForJob(true);
  ShowJobStatus();
  // Painted now: once the job's threads run, a paint that competes with them takes several times as long.
  RedrawWindow(Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void CFleetWnd::WatchJob(const Expected<void>& started) {
  if (!started) {
    // Nothing was sent: the job ends at once, with the reason.
    jobFailure = Wide(started.error());
    EndJob();
    return;
  }
  SetTimer(Handle(), kRefreshTimer, kRefreshMs, nullptr);
}

void CFleetWnd::OnResume() {
  if (jobShown) return;
  std::wstring path;
  winkit::PickerStart start;
  if (const Expected<std::string> folder = DefaultJournalFolder()) start.suggested = Wide(*folder) + L"\\";
  if (!winkit::PickFileToOpen(Handle(), L"作业日志 (*.journal)\0*.journal\0所有文件 (*.*)\0*.*\0", L"journal", start,
                              path)) {
    return;
  }
  ResumeJournal(path);
}

void CFleetWnd::ResumeJournal(const std::wstring& path) {
  Expected<JournaledJob> opened = OpenJournal(Narrow(path));
  if (!opened) {
    ShowMessage(Wide(opened.error()), MB_ICONERROR);
    return;
  }
  JournaledJob& journaled = *opened;
  RolloutSettings settings;
  if (!ReadSettings(settings)) return;
  // Rows held in doubt are neither sent now nor done; refused ones are counted nowhere.
  const ResumedRows& shown = journaled.shown;
  const bool confirmed = journaled.commission
                             ? Confirm(journaled.commission->plan, shown.left, shown.doneEarlier)
                             : Confirm(journaled.operation, shown.left, shown.doneEarlier, shown.held);
  if (!confirmed) return;
  lastJournal = path;
  // The job's own list replaces the window's, each row with what an earlier run finished.
  rows = std::move(journaled.shown.rows);
  listView.Clear();
  ShowAllRows();
  std::optional<Plan> plan;
  if (journaled.commission) plan = journaled.commission->plan;
  ShowJobChoice(journaled.operation, plan);
  SetControlText(IDC_FLEET_CANARY, std::to_wstring(journaled.settings.canary));
  SetControlText(IDC_FLEET_HALT_AFTER, std::to_wstring(journaled.settings.haltAfter));
  SetControlText(IDC_FLEET_WAIT_BACK, std::to_wstring(journaled.settings.waitBackSeconds));
  std::vector<std::size_t> all(rows.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  BeginJob(journaled.operation, std::move(all), journaled.fileSize);
  jobPlan = plan;  // BeginJob forgets the plan of an earlier job
  WatchJob(job->StartResume(journaled, settings.jobs));
}

void CFleetWnd::ShowJobChoice(Operation operation, const std::optional<Plan>& plan) {
  const auto choices = OperationChoices();
  if (plan) {
    operationCombo.SetCurSel(static_cast<int>(choices.size()));  // 一键开通, after the single operations
    for (const auto& [id, step] : kStepBoxes) {
      CheckDlgButton(Handle(), id, plan->Has(step) ? BST_CHECKED : BST_UNCHECKED);
    }
  } else {
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (choices[i].first == operation) operationCombo.SetCurSel(static_cast<int>(i));
    }
  }
  OnOperationChange();  // the inputs the choice needs, enabled as a user's choice would enable them
}

void CFleetWnd::OnCards() {
  if (jobShown || cardWindow != nullptr) return;
  // The list's terminals as a job would send to them, the window's address fields standing in for the parts
  // a row does not give; bad rows come along, to show why they get nothing.
  std::vector<Target> doors;
  doors.reserve(rows.size());
  for (const FleetRow& row : rows) doors.push_back(TargetWithFields(row.listed, addressFields));
  std::wstring ledger;
  if (!listFile.empty()) ledger = Wide(DefaultLedgerPath(Narrow(listFile)));
  CCardWnd cards(Handle(), std::move(doors), ledger, link);
  cardWindow = &cards;
  cards.DoModal();
  cardWindow = nullptr;
}

void CFleetWnd::OnStop() {
  if (!job->Running()) return;
  job->RequestStop();
  ShowJobStatus();
}

void CFleetWnd::TakeJobNews() {
  JobNews news = job->TakeNews();
  for (RowNews& change : news.rows) pendingRows.push_back(std::move(change));
  const bool found = !news.found.empty();
  if (found) scanAlreadyListed += PlaceScannedRows(std::move(news.found));
  if (news.scan) scanNews = std::move(*news.scan);
  if (!news.journal.empty()) {
    lastJournal = Wide(news.journal);
    lastStatus.clear();
  }
  if (news.ended) {
    jobEndPending = true;
    jobFailure = Wide(news.failure);
  }
  if (pendingRows.empty() && !found && !news.scan && !news.ended) return;  // nothing new to show
  ShowPendingNews();
}

void CFleetWnd::ShowPendingNews() {
  // A bounded share of the news per turn, the rest in a message posted behind any input: when every row
  // finishes at once, the window still answers between the pieces.
  const auto due = std::chrono::steady_clock::now() + kNewsBudget;
  while (!pendingRows.empty()) {
    ApplyRowNews(pendingRows.front());
    pendingRows.pop_front();
    if (std::chrono::steady_clock::now() >= due) break;
  }
  listView.RedrawChanged();
  ShowJobStatus();
  if (!pendingRows.empty()) {
    PostMessageW(Handle(), kMoreNewsMessage, 0, 0);
    return;
  }
  if (jobEndPending) EndJob();
}

void CFleetWnd::ApplyRowNews(RowNews& change) {
  if (change.row >= rows.size()) return;
  FleetRow& row = rows[change.row];
  if (!change.started && !change.result && !change.stepStarted && !change.step && !change.commission) {
    // Bytes of an upload in flight, the most frequent news: only its cell changes.
    if (change.sent >= 0) row.sent = change.sent;
    listView.SetCell(change.row, kColProgress, Wide(ProgressWords(row)));
    return;
  }
  if (change.sent >= 0) row.sent = change.sent;
  if (change.stepStarted) {
    NoteStepStarted(row, *change.stepStarted);
    if (!StepSendsFile(*change.stepStarted)) row.sent = 0;
  }
  if (change.step) NoteStepFinished(row, *change.step);
  if (change.commission && row.commission) {
    row.commission->result = std::move(*change.commission);
    row.commission->current.reset();
    row.running = false;
    row.result = CommissionSummary(*row.commission);
  }
  if (change.started) row.running = true;
  if (change.result) {
    row.running = false;
    row.result = std::move(change.result);
    row.operation = jobOperation;
  }
  ShowRow(change.row);
}

void CFleetWnd::EndJob() {
  jobEndPending = false;
  KillTimer(Handle(), kRefreshTimer);
  for (const std::size_t row : jobRows) rows[row].running = false;
  if (!scanning && !jobRows.empty()) {
    resultsNotExported = true;
    exportedTo.clear();
  }
  listView.ReleaseWidths();
  EnableForJob(false);
  ShowJobStatus();
  if (closeWhenEnded) {
    Close();
    return;
  }
  const std::wstring failure = std::move(jobFailure);
  jobFailure.clear();
  if (!failure.empty()) ShowMessage(failure, MB_ICONERROR);
}

void CFleetWnd::ShowJobStatus() {
  const bool running = jobShown;  // until the last news is shown, not only while the workers run
  const bool stopping = running && job->StopRequested();
  std::wstring status;
  std::wstring counts;
  if (scanning) {
    ScanFacts facts;
    facts.running = running;
    facts.stopping = stopping;
    facts.probed = scanNews.probed;
    facts.total = scanNews.total;
    facts.secondProbed = scanNews.secondProbed;
    facts.secondTotal = scanNews.secondTotal;
    facts.withoutRoute = scanNews.withoutRoute;
    facts.found = rows.size() - scanFirstRow + scanAlreadyListed;
    facts.alreadyListed = scanAlreadyListed;
    facts.ended = scanNews.ended;
    status = Wide(ScanStatusLine(facts));
    counts = std::to_wstring(facts.found) + (stopping ? L"（正在停止）" : L"");
    ShowProgress(scanNews.total > 0 ? static_cast<int>(1000.0 * static_cast<double>(scanNews.probed) /
                                                       static_cast<double>(scanNews.total))
                                    : 0);
  } else {
    // The counts are the list's: every row by its own latest result, bad rows as 无效, rows of earlier jobs
    // too. Bytes and the bar are the running job's.
    RolloutFacts facts;
    facts.running = running;
    facts.stopping = stopping;
    facts.counts = CountList(rows);
    facts.fileSize = jobFileSize;
    facts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - jobStarted).count();
    std::size_t remaining = 0;
    for (const std::size_t index : jobRows) {
      facts.bytesSent += rows[index].sent;
      if (rows[index].running || !rows[index].result) ++remaining;
    }
    if (!lastJournal.empty()) facts.journalName = Narrow(FileNameOf(lastJournal));
    if (!exportedTo.empty()) facts.exportedName = Narrow(FileNameOf(exportedTo));
    status = Wide(RolloutStatusLine(facts));
    counts = Wide(CountsWords(facts));
    const int position = JobProgressPermille(jobRows.size(), remaining, jobFileSize, facts.bytesSent);
    ShowProgress(running ? position : (remaining == 0 ? 1000 : position));
  }
  // A static control repaints as soon as its text is set. While a job runs, a change of bytes, rate or
  // addresses probed alone is shown at most twice a second; a change of the counts at once.
  const auto now = std::chrono::steady_clock::now();
  if (status == lastStatus ||
      (running && counts == lastStatusCounts && now - lastStatusShown < kStatusBytesInterval)) {
    return;
  }
  lastStatus = status;
  lastStatusCounts = counts;
  lastStatusShown = now;
  SetControlText(IDC_FLEET_STATUS, status);
}

void CFleetWnd::ShowProgress(int position) {
  if (position == shownProgress) return;
  shownProgress = position;
  SendMessageW(Control(IDC_FLEET_PROGRESS), PBM_SETPOS, position, 0);
}

void CFleetWnd::EnableForJob(bool running) {
  jobShown = running;
  if (link) link->SetJobRunning(running);
  auto enable = [&](int id, bool on) { EnableWindow(Control(id), on); };
  for (const int id : {IDC_FLEET_IMPORT, IDC_FLEET_SCAN_RANGE, IDC_FLEET_SCAN, IDC_FLEET_IP, IDC_FLEET_TYPE,
                       IDC_FLEET_ADD, IDC_FLEET_DELETE, IDC_FLEET_CLEAR, IDC_FLEET_OPERATION, IDC_FLEET_JOBS,
                       IDC_FLEET_CANARY, IDC_FLEET_HALT_AFTER, IDC_FLEET_WAIT_BACK, IDC_FLEET_START,
                       IDC_FLEET_RETRY, IDC_FLEET_EXPORT, IDC_FLEET_RESUME, IDC_FLEET_CARDS}) {
    enable(id, !running);
  }
  enable(IDC_FLEET_STOP, running);
  OnOperationChange();
  // A disabled control cannot keep the focus: give it to the list, which stays usable during a job.
  HWND focus = GetFocus();
  if (focus == nullptr || !IsWindowEnabled(focus)) SetFocus(running ? Control(IDC_FLEET_STOP) : listView.Handle());
}

void CFleetWnd::OnExport() {
  if (jobShown) return;
  if (!hasResults) {
    ShowMessage(L"还没有可导出的结果!", MB_OK);
    return;
  }
  // A name that says what and when, in the list's folder when there is one.
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t stamp[32] = {};
  swprintf(stamp, 32, L"%04u%02u%02u-%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
  winkit::PickerStart start;
  start.suggested = L"报告-" + (jobPlan ? Wide(std::string(kCommissionLabel)) : OperationLabel(jobOperation)) + L"-" +
                    stamp + L".csv";
  if (!listFile.empty()) {
    start.suggested = (std::filesystem::path(listFile).parent_path() / start.suggested).wstring();
  }
  std::wstring path;
  if (!winkit::PickFileToSave(Handle(), L"CSV (*.csv)\0*.csv\0JSON (*.json)\0*.json\0", L"csv", start, path)) {
    return;
  }
  Expected<void> exported;
  if (jobPlan) {
    // After a commission: its as-built record, every row of the list with each step of the plan.
    exported = ExportReport(path, *jobPlan, CommissionRecordsOf(rows, *jobPlan, jobBegan));
  } else {
    exported = ExportReport(path, ReportRecordsOf(rows, RecordedJob{jobOperation, jobBegan}));
  }
  if (!exported) {
    ShowMessage(Wide(exported.error()), MB_ICONERROR);
    return;
  }
  resultsNotExported = false;
  exportedTo = path;
  lastStatus.clear();
  ShowJobStatus();
}

}  // namespace app
