// The card window: the roster and its swipe field, the ledger, the sync and revoke jobs with their questions
// and progress, and the reports. Every rule and word comes from the fleet library; this file only shows them.
#include "card_window/card_window.h"

#include <commctrl.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "card_report.h"
#include "card_window/card_edit_dialog.h"
#include "fleet_window/fleet_job.h"
#include "report_path.h"
#include "resource.h"
#include "winkit/file_dialogs.h"

namespace app {

namespace {

constexpr UINT kCardJobEndedMessage = WM_APP + 40;
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT_PTR kSwipeTimer = 2;
// The window looks at the job's news ten times a second: a timer comes after input and painting.
constexpr UINT kRefreshMs = 100;
// The card reader types a number's digits in one burst and nothing after them: a number has ended once no
// key has come for this long.
constexpr UINT kSwipeEndMs = 300;
// Terminals at once; each terminal has one exchange at a time whatever this is.
constexpr std::size_t kCardJobs = 64;
// A roster of 100,000 cards is a few MiB; a file far larger is no roster.
constexpr LONGLONG kMaxRosterBytes = 64LL << 20;

constexpr wchar_t kRosterFilter[] = L"门禁卡名单 (*.csv)\0*.csv\0所有文件 (*.*)\0*.*\0";
constexpr wchar_t kLedgerFilter[] = L"门禁卡台账 (*.ledger)\0*.ledger\0所有文件 (*.*)\0*.*\0";
// The report's kind and format, by the filter the user leaves chosen (1 to 4).
constexpr wchar_t kReportFilter[] =
    L"每台门口机 CSV (*.csv)\0*.csv\0每台门口机 JSON (*.json)\0*.json\0每张卡 CSV (*.csv)\0*.csv\0"
    L"每张卡 JSON (*.json)\0*.json\0";

bool IsPushButton(HWND control) {
  wchar_t className[16] = {};
  if (GetClassNameW(control, className, 16) == 0 || lstrcmpiW(className, L"Button") != 0) return false;
  const LONG_PTR kind = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
  return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
}

std::wstring FileNameOf(const std::wstring& path) { return std::filesystem::path(path).filename().wstring(); }

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The whole file as bytes; nothing when it cannot be read or is far too large for a roster.
std::optional<std::string> ReadWholeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> text;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart <= kMaxRosterBytes) {
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                          got == bytes.size())) {
      text = std::move(bytes);
    }
  }
  CloseHandle(file);
  return text;
}

}  // namespace

const winkit::CommandEntry<CCardWnd> CCardWnd::kCommandMap[] = {
    {IDC_CARDS_IMPORT, BN_CLICKED, &CCardWnd::OnImport},
    {IDC_CARDS_EXPORT_ROSTER, BN_CLICKED, &CCardWnd::OnExportRoster},
    {IDC_CARDS_EDIT, BN_CLICKED, &CCardWnd::OnEdit},
    {IDC_CARDS_DELETE, BN_CLICKED, &CCardWnd::OnDelete},
    {IDC_CARDS_SWIPE, EN_CHANGE, &CCardWnd::OnSwipeChange},
    {IDC_CARDS_BROWSE_LEDGER, BN_CLICKED, &CCardWnd::OnBrowseLedger},
    {IDC_CARDS_SYNC, BN_CLICKED, &CCardWnd::OnSync},
    {IDC_CARDS_REVOKE, BN_CLICKED, &CCardWnd::OnRevoke},
    {IDC_CARDS_STOP, BN_CLICKED, &CCardWnd::OnStop},
    {IDC_CARDS_REPORT, BN_CLICKED, &CCardWnd::OnReport},
    {IDC_CARDS_FORGET, BN_CLICKED, &CCardWnd::OnForget},
};

CCardWnd::CCardWnd(HWND owner, std::vector<Target> terminals, std::wstring ledgerPath,
                   std::shared_ptr<FleetWindowLink> mainLink)
    : winkit::ModalDialog(IDD_CARD_WINDOW, owner),
      doors(std::move(terminals)),
      initialLedger(std::move(ledgerPath)),
      link(std::move(mainLink)) {}

CCardWnd::~CCardWnd() = default;

bool CCardWnd::OnInitDialog() {
  winkit::ModalDialog::OnInitDialog();
  // The worker only wakes the window; the window takes the news on its own thread.
  session = std::make_unique<CardSession>([window = Handle()] { PostMessageW(window, kCardJobEndedMessage, 0, 0); });
  rosterView.Attach(Control(IDC_CARDS_LIST), &roster);
  doorsView.Attach(Control(IDC_CARDS_DOORS));

  SetControlText(IDC_CARDS_LEDGER, initialLedger);
  // The building list's defaults, as the fleet window's address fields.
  const AddressParts defaults;
  SetControlText(IDC_CARDS_AREA, Wide(defaults.area));
  SetControlText(IDC_CARDS_BUILDING, Wide(defaults.building));
  SetControlText(IDC_CARDS_UNIT, Wide(defaults.unit));
  SetControlText(IDC_CARDS_ROOM, Wide(defaults.room));
  for (const int id : {IDC_CARDS_AREA, IDC_CARDS_BUILDING, IDC_CARDS_UNIT, IDC_CARDS_ROOM}) {
    SendMessageW(Control(id), EM_LIMITTEXT, 16, 0);
  }

  // The roster takes the extra height; everything below it moves down, the wide ones grow with the width.
  layout.Capture(Handle());
  RECT listPlace{};
  GetWindowRect(rosterView.Handle(), &listPlace);
  MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&listPlace), 2);
  layout.AnchorBelow(listPlace.bottom, winkit::kAnchorMoveY);
  layout.Anchor(IDC_CARDS_LIST, winkit::kAnchorGrowX | winkit::kAnchorGrowY);
  layout.Anchor(IDC_CARDS_HOLDER, winkit::kAnchorMoveY | winkit::kAnchorGrowX);
  layout.Anchor(IDC_CARDS_LEDGER, winkit::kAnchorMoveY | winkit::kAnchorGrowX);
  layout.Anchor(IDC_CARDS_BROWSE_LEDGER, winkit::kAnchorMoveY | winkit::kAnchorMoveX);
  layout.Anchor(IDC_CARDS_DOORS, winkit::kAnchorMoveY | winkit::kAnchorGrowX);
  layout.Anchor(IDC_CARDS_STATUS, winkit::kAnchorMoveY | winkit::kAnchorGrowX);
  RECT window{};
  GetWindowRect(Handle(), &window);
  minimumWindow = SIZE{window.right - window.left, window.bottom - window.top};

  const auto icon = [](int size) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                         GetSystemMetrics(size), GetSystemMetrics(size), LR_DEFAULTCOLOR));
  };
  SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon(SM_CXICON)));
  SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon(SM_CXSMICON)));

  // The terminals before any plan: their addresses and types, and why a bad one gets nothing.
  plan = CardPlan{};
  plan.terminals = doors;
  plan.work.assign(doors.size(), DoorCardWork{});
  progress.assign(doors.size(), DoorProgress{});
  std::vector<DoorRowWords> rows;
  for (std::size_t i = 0; i < doors.size(); ++i) {
    progress[i].planned = false;
    rows.push_back(DoorRowWordsOf(doors[i], progress[i]));
  }
  doorsView.Show(rows);
  EnableForJob(false);
  ShowStatus(doors.empty() ? Wide(std::string(kNoDoorsWords))
                           : L"终端 " + std::to_wstring(doors.size()) + L" 台：导入名单，或在“刷卡”栏刷卡添加");
  // The card reader types into the focused field: the swipe field, from the start.
  SetFocus(Control(IDC_CARDS_SWIPE));
  return false;
}

bool CCardWnd::OnCommand(WORD id, WORD notifyCode) {
  return winkit::DispatchCommand(*this, kCommandMap, id, notifyCode);
}

bool CCardWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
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
      if (wParam == kSwipeTimer) {
        TakeSwipe();
      } else if (wParam == kRefreshTimer) {
        TakeNews();
      } else {
        return false;
      }
      result = 0;
      return true;
    case kCardJobEndedMessage:
      TakeNews();
      result = 0;
      return true;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (rosterView.OnNotify(*header)) {
        result = 0;
        return true;
      }
      if (header->idFrom != IDC_CARDS_LIST) return false;
      if (header->code == LVN_KEYDOWN) {
        if (reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey == VK_DELETE) OnDelete();
      } else if (header->code == LVN_COLUMNCLICK) {
        SortBy(static_cast<std::size_t>(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem));
      } else if (header->code == NM_DBLCLK) {
        OnEdit();
      } else {
        return false;
      }
      result = 0;
      return true;
    }
    default: return winkit::ModalDialog::OnMessage(message, wParam, lParam, result);
  }
}

void CCardWnd::OnDpiChanged(UINT madeAtDpi, UINT dpi) {
  layout.Scale(static_cast<int>(dpi), static_cast<int>(madeAtDpi));
  RECT frame{0, 0, layout.MinimumClientSize().cx, layout.MinimumClientSize().cy};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(Handle(), GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(Handle(), GWL_EXSTYLE)));
  minimumWindow = SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

void CCardWnd::OnOK() {
  // Enter ends a number typed into the swipe field (a keyboard's way; the reader types no Enter), and presses
  // a focused button. Anywhere else it does nothing: a key alone never starts a job.
  HWND focus = GetFocus();
  if (focus == nullptr || GetParent(focus) != Handle()) return;
  if (GetDlgCtrlID(focus) == IDC_CARDS_SWIPE) {
    TakeSwipe();
    return;
  }
  if (IsPushButton(focus) && IsWindowEnabled(focus)) SendMessageW(focus, BM_CLICK, 0, 0);
}

void CCardWnd::OnCancel() {
  if (session && session->Running()) {
    if (session->StopRequested()) return;  // already stopping; the window closes when it has
    // 否 is the default: an Enter meant for something else does not stop the job.
    const int answer = ShowMessage(L"任务正在运行，是否停止任务并关闭窗口？\n已确认的卡记录在台账中。",
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer != IDYES) return;
    closeWhenEnded = true;
    session->RequestStop();
    ShowRunningStatus();
    return;
  }
  if (!AskBeforeDiscardingRoster(L"关闭窗口")) return;
  Close();
}

bool CCardWnd::CloseForExit(bool stopJob) {
  if (session && session->Running()) {
    if (!stopJob) return false;
    closeWhenEnded = true;
    session->RequestStop();
    ShowRunningStatus();
    return true;
  }
  if (!stopJob && !AskBeforeDiscardingRoster(L"退出")) return false;
  Close();
  return true;
}

bool CCardWnd::AskBeforeDiscardingRoster(const std::wstring& action) {
  if (!rosterNotExported || roster.empty()) return true;
  const std::wstring question = L"名单已修改，尚未导出，是否" + action + L"？";
  return ShowMessage(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CCardWnd::Close() {
  KillTimer(Handle(), kSwipeTimer);
  EndDialog(IDCANCEL);
}

// ---- The roster ----

void CCardWnd::OnImport() {
  if (jobShown) return;
  std::wstring path;
  if (!winkit::PickFileToOpen(Handle(), kRosterFilter, L"csv", winkit::PickerStart{}, path)) return;
  ImportRoster(path);
}

void CCardWnd::ImportRoster(const std::wstring& path) {
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) {
    ShowMessage(L"名单无法读取：" + path, MB_ICONERROR);
    return;
  }
  Roster read = ReadRoster(*text);
  if (read.fault.problem != RosterProblem::None) {
    ShowMessage(Wide(RosterFaultWords(read.fault)), MB_ICONERROR);
    return;
  }
  // Nothing bad goes in unless the user leaves those rows out knowingly; 否 is the default.
  if (!read.refused.empty() &&
      ShowMessage(Wide(RosterImportQuestion(read)), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
    ShowStatus(L"未导入名单");
    return;
  }
  if (!AskBeforeDiscardingRoster(L"用导入的名单替换")) return;
  roster = std::move(read.cards);
  sortColumn = kCardColumnCount;
  rosterView.SelectRows({});
  rosterView.Refresh();
  rosterNotExported = false;
  rosterFile = path;
  ShowStatus(Wide(RosterImportedWords(roster.size(), read.refused.size())));
}

void CCardWnd::OnExportRoster() {
  if (roster.empty()) {
    ShowMessage(L"名单为空!", MB_OK);
    return;
  }
  winkit::PickerStart start;
  start.suggested = rosterFile.empty() ? L"门禁卡名单.csv" : rosterFile;
  std::wstring path;
  if (!winkit::PickFileToSave(Handle(), kRosterFilter, L"csv", start, path)) return;
  const protocol::Expected<void> written = WriteFileWhole(Narrow(path), RosterText(roster));
  if (!written) {
    ShowMessage(Wide(written.error()), MB_ICONERROR);
    return;
  }
  rosterNotExported = false;
  rosterFile = path;
  ShowStatus(L"名单已导出：" + FileNameOf(path) + L"（" + std::to_wstring(roster.size()) + L" 张卡）");
}

void CCardWnd::OnEdit() {
  if (jobShown) return;
  const std::vector<std::size_t> selected = rosterView.SelectedRows();
  if (selected.empty()) return;
  CCardEditDlg editor(Handle(), roster, selected.front());
  if (editor.DoModal() != IDOK) return;
  roster[selected.front()] = editor.Edited();
  RosterChanged();
}

void CCardWnd::OnDelete() {
  if (jobShown) return;
  const std::vector<std::size_t> selected = rosterView.SelectedRows();
  if (selected.empty()) return;
  for (auto row = selected.rbegin(); row != selected.rend(); ++row) {
    roster.erase(roster.begin() + static_cast<std::ptrdiff_t>(*row));
  }
  rosterView.SelectRows({});
  RosterChanged();
  ShowStatus(L"已从名单中删除 " + std::to_wstring(selected.size()) + L" 张卡（同步时从门口机删除）");
}

void CCardWnd::SortBy(std::size_t column) {
  if (jobShown || column >= kCardColumnCount || roster.empty()) return;
  sortDescending = column == sortColumn && !sortDescending;
  sortColumn = column;
  SortRoster(roster, static_cast<CardColumn>(column), sortDescending);
  rosterView.SelectRows({});
  rosterView.Refresh();
}

void CCardWnd::RosterChanged() {
  rosterNotExported = true;
  rosterView.Refresh();
}

std::size_t CCardWnd::RemoveCards(const std::vector<std::string>& numbers) {
  const std::set<std::string> gone(numbers.begin(), numbers.end());
  const std::size_t before = roster.size();
  roster.erase(std::remove_if(roster.begin(), roster.end(),
                              [&](const RosterCard& card) { return gone.count(card.number) > 0; }),
               roster.end());
  rosterView.SelectRows({});
  if (roster.size() != before) RosterChanged();
  return before - roster.size();
}

// ---- The swipe field ----

void CCardWnd::OnSwipeChange() {
  // Every key restarts the wait: the number ends once the reader's burst is over.
  if (ControlText(IDC_CARDS_SWIPE).empty()) {
    KillTimer(Handle(), kSwipeTimer);
    return;
  }
  SetTimer(Handle(), kSwipeTimer, kSwipeEndMs, nullptr);
}

void CCardWnd::TakeSwipe() {
  KillTimer(Handle(), kSwipeTimer);
  const std::string number = Narrow(ControlText(IDC_CARDS_SWIPE));
  if (number.empty()) return;
  SetControlText(IDC_CARDS_SWIPE, L"");  // ready for the next card, whatever became of this one
  const CardEntryProblem problem = CheckCardEntry(roster, number);
  if (problem != CardEntryProblem::None) {
    MessageBeep(MB_ICONWARNING);
    ShowStatus(Wide(CardEntryWords(problem, number)));
    if (problem == CardEntryProblem::Duplicate) {
      // Shows the row that has it.
      for (std::size_t i = 0; i < roster.size(); ++i) {
        if (roster[i].number == number) rosterView.SelectRows({i});
      }
    }
    return;
  }
  const CardRoomEntry room = CardRoomOf(Narrow(ControlText(IDC_CARDS_AREA)), Narrow(ControlText(IDC_CARDS_BUILDING)),
                                        Narrow(ControlText(IDC_CARDS_UNIT)), Narrow(ControlText(IDC_CARDS_ROOM)));
  if (!room.problem.empty()) {
    MessageBeep(MB_ICONWARNING);
    ShowStatus(Wide(room.problem) + L" 卡号 " + Wide(number) + L" 未添加");
    return;
  }
  RosterCard card;
  card.number = number;
  card.room = room.room;
  card.holder = Narrow(ControlText(IDC_CARDS_HOLDER));
  roster.push_back(std::move(card));
  RosterChanged();
  rosterView.SelectRows({roster.size() - 1});
  ShowStatus(Wide(CardAddedWords(roster.back())));
}

// ---- The jobs ----

void CCardWnd::OnBrowseLedger() {
  if (jobShown) return;
  winkit::PickerStart start;
  start.suggested = ControlText(IDC_CARDS_LEDGER);
  start.mayBeNew = true;  // a building's first sync makes its ledger
  std::wstring path;
  if (winkit::PickFileToOpen(Handle(), kLedgerFilter, L"ledger", start, path)) SetControlText(IDC_CARDS_LEDGER, path);
}

std::unique_ptr<CardLedger> CCardWnd::OpenLedger() {
  const std::wstring path = ControlText(IDC_CARDS_LEDGER);
  if (path.empty()) {
    ShowMessage(L"请先选择台账文件!", MB_OK);
    return nullptr;
  }
  LedgerFault fault;
  protocol::Expected<std::unique_ptr<CardLedger>> opened = CardLedger::Open(Narrow(path), &fault);
  if (!opened) {
    ShowMessage(L"台账无法使用：" + path + L"\n" + Wide(LedgerFaultWords(fault)), MB_ICONERROR);
    return nullptr;
  }
  return std::move(*opened);
}

void CCardWnd::OnSync() {
  if (jobShown || doors.empty()) return;
  std::unique_ptr<CardLedger> ledger = OpenLedger();
  if (!ledger) return;
  ShowPlan(PlanCardSync(doors, roster, ledger->State()));
  if (plan.Exchanges() == 0) {
    ShowStatus(Wide(std::string(kSyncNothingWords)));
    return;
  }
  // 否 is the default: an Enter meant for something else does not send a thousand cards.
  if (ShowMessage(Wide(CardSyncQuestion(plan)), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    ShowStatus(L"未同步");
    return;
  }
  StartJob(std::move(ledger), false, {});
}

void CCardWnd::OnRevoke() {
  if (jobShown || doors.empty()) return;
  std::vector<std::string> cards;
  for (const std::size_t row : rosterView.SelectedRows()) cards.push_back(roster[row].number);
  if (cards.empty()) {
    ShowMessage(L"请先在名单中选择要挂失的卡!", MB_OK);
    return;
  }
  // Without a ledger nobody knows which doors hold the cards: every door is asked to delete them.
  const bool ledgerKnown = FileExists(ControlText(IDC_CARDS_LEDGER));
  std::unique_ptr<CardLedger> ledger = OpenLedger();
  if (!ledger) return;
  const LedgerState state = ledger->State();
  const bool everyDoor = !ledgerKnown || IsDlgButtonChecked(Handle(), IDC_CARDS_EVERY_DOOR) == BST_CHECKED;
  ShowPlan(PlanCardRevoke(doors, cards, ledgerKnown ? &state : nullptr, everyDoor));
  if (plan.Exchanges() == 0) {
    // No door holds them: out of the roster all the same, so that no sync adds a lost card again.
    const std::size_t removed = RemoveCards(cards);
    ShowStatus(Wide(std::string(kRevokeNothingWords)) + L"；所选的 " + std::to_wstring(removed) +
               L" 张卡已从名单中移除");
    return;
  }
  if (ShowMessage(Wide(CardRevokeQuestion(plan, cards.size())), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    ShowStatus(L"未挂失");
    return;
  }
  StartJob(std::move(ledger), true, std::move(cards));
}

void CCardWnd::ShowPlan(const CardPlan& shownPlan) {
  plan = shownPlan;
  progress.assign(plan.terminals.size(), DoorProgress{});
  std::vector<DoorRowWords> rows;
  for (std::size_t i = 0; i < plan.terminals.size(); ++i) {
    if (i < plan.work.size()) {
      progress[i].adds = plan.work[i].add.size();
      progress[i].removes = plan.work[i].remove.size();
      progress[i].total = progress[i].adds + progress[i].removes;
    }
    rows.push_back(DoorRowWordsOf(plan.terminals[i], progress[i]));
  }
  doorsView.Show(rows);
}

void CCardWnd::StartJob(std::unique_ptr<CardLedger> ledger, bool revoke, std::vector<std::string> revoked) {
  jobRevoke = revoke;
  revokedCards = std::move(revoked);
  for (std::size_t i = 0; i < progress.size(); ++i) {
    progress[i].running = plan.terminals[i].error.empty();
    ShowDoor(i);
  }
  const protocol::Expected<void> started = session->Start(plan, kCardJobs, std::move(ledger));
  if (!started) {
    ShowMessage(Wide(started.error()), MB_ICONERROR);
    for (std::size_t i = 0; i < progress.size(); ++i) {
      progress[i].running = false;
      ShowDoor(i);
    }
    return;
  }
  EnableForJob(true);
  ShowRunningStatus();
  SetTimer(Handle(), kRefreshTimer, kRefreshMs, nullptr);
}

void CCardWnd::TakeNews() {
  CardJobNews news = session->TakeNews();
  for (CardDoorNews& door : news.doors) {
    if (door.terminal >= progress.size()) continue;
    DoorProgress& shown = progress[door.terminal];
    shown.done = door.done;
    if (door.firstFailure) shown.firstFailure = std::move(door.firstFailure);
    if (door.result) {
      shown.result = std::move(door.result);
      shown.running = false;
    }
    ShowDoor(door.terminal);
  }
  if (news.ended) {
    EndJob(news);
    return;
  }
  if (jobShown) ShowRunningStatus();
}

void CCardWnd::EndJob(CardJobNews& news) {
  KillTimer(Handle(), kRefreshTimer);
  lastRun = news.run ? std::move(*news.run) : CardRunResult{};
  lastLedger = std::move(news.ledger);
  // Every terminal as the run ended it, also those whose news came with the end.
  for (const CardExchange& failure : lastRun->failures) {
    if (failure.terminal < progress.size() && !progress[failure.terminal].firstFailure) {
      progress[failure.terminal].firstFailure = failure;
    }
  }
  for (std::size_t i = 0; i < progress.size() && i < lastRun->terminals.size(); ++i) {
    progress[i].running = false;
    progress[i].result = lastRun->terminals[i];
    ShowDoor(i);
  }
  std::size_t removed = 0;
  if (jobRevoke) {
    // Out of the roster however the revoke went: the next sync deletes a card a door still holds.
    removed = RemoveCards(revokedCards);
    revokedCards.clear();
  }
  EnableForJob(false);
  ShowStatus(Wide(CardJobEndedWords(*lastRun, jobRevoke, removed)));
  if (closeWhenEnded) {
    Close();
    return;
  }
  if (!lastRun->ledgerError.empty()) ShowMessage(L"台账无法写入，任务已停止：\n" + Wide(lastRun->ledgerError), MB_ICONERROR);
}

void CCardWnd::OnStop() {
  if (!session->Running()) return;
  session->RequestStop();
  ShowRunningStatus();
}

void CCardWnd::OnReport() {
  if (jobShown) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t stamp[32] = {};
  swprintf(stamp, 32, L"%04u%02u%02u-%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
  int filter = 1;
  winkit::PickerStart start;
  start.suggested = std::wstring(L"门禁卡报告-") + stamp + L".csv";
  if (!rosterFile.empty()) start.suggested = (std::filesystem::path(rosterFile).parent_path() / start.suggested).wstring();
  start.chosenFilter = &filter;
  std::wstring path;
  if (!winkit::PickFileToSave(Handle(), kReportFilter, L"csv", start, path)) return;
  const ReportFormat format = filter % 2 == 1 ? ReportFormat::Csv : ReportFormat::Json;
  const bool perCard = filter >= 3;
  std::string text;
  if (!perCard) {
    if (!lastRun) {
      ShowMessage(L"还没有可导出的结果!", MB_OK);
      return;
    }
    text = CardTerminalReportText(format, *lastRun, WindowCardWords());
  } else {
    // Where the cards are now: the ledger as the last job left it, else as its file holds it.
    LedgerState ledger;
    if (lastLedger) {
      ledger = *lastLedger;
    } else if (const std::wstring ledgerPath = ControlText(IDC_CARDS_LEDGER); FileExists(ledgerPath)) {
      LedgerFault fault;
      protocol::Expected<LedgerState> read = CardLedger::Read(Narrow(ledgerPath), &fault);
      if (!read) {
        ShowMessage(L"台账无法使用：" + ledgerPath + L"\n" + Wide(LedgerFaultWords(fault)), MB_ICONERROR);
        return;
      }
      ledger = std::move(*read);
    }
    text = CardReportText(format, roster, ledger, lastRun ? &*lastRun : nullptr, WindowCardWords());
  }
  const protocol::Expected<void> written = WriteFileWhole(Narrow(path), text);
  if (!written) {
    ShowMessage(Wide(written.error()), MB_ICONERROR);
    return;
  }
  ShowStatus(L"报告已导出：" + FileNameOf(path));
}

void CCardWnd::OnForget() {
  if (jobShown) return;
  std::vector<std::string> ips;
  for (const std::size_t row : doorsView.SelectedRows()) {
    if (row < plan.terminals.size() && plan.terminals[row].error.empty()) ips.push_back(plan.terminals[row].ip);
  }
  if (ips.empty()) {
    ShowMessage(L"请先在门口机列表中选择已重置或更换的门口机!", MB_OK);
    return;
  }
  if (ShowMessage(Wide(CardForgetQuestion(ips.size())), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
  std::unique_ptr<CardLedger> ledger = OpenLedger();
  if (!ledger) return;
  const auto now = LedgerClock::now();
  for (const std::string& ip : ips) {
    const protocol::Expected<void> forgotten = ledger->RecordForgotten(ip, now);
    if (!forgotten) {
      ShowMessage(L"台账无法写入：\n" + Wide(forgotten.error()), MB_ICONERROR);
      return;
    }
  }
  lastLedger = ledger->State();
  ShowStatus(Wide(CardForgottenWords(ips.size())));
}

void CCardWnd::ShowDoor(std::size_t terminal) {
  if (terminal < plan.terminals.size()) doorsView.SetRow(terminal, DoorRowWordsOf(plan.terminals[terminal], progress[terminal]));
}

void CCardWnd::ShowStatus(const std::wstring& text) { SetControlText(IDC_CARDS_STATUS, text); }

void CCardWnd::ShowRunningStatus() {
  std::size_t done = 0;
  for (const DoorProgress& door : progress) done += door.done;
  const std::wstring text = Wide(CardJobRunningWords(jobRevoke, done, plan.Exchanges(), session->StopRequested()));
  // A static control repaints whenever its text is set: only when it changes.
  if (ControlText(IDC_CARDS_STATUS) != text) ShowStatus(text);
}

void CCardWnd::EnableForJob(bool running) {
  jobShown = running;
  if (link) link->SetJobRunning(running);
  const bool haveDoors = !doors.empty();
  // The swipe field stays open: the job works on its own copy of the plan, and cards swiped meanwhile go out
  // with the next sync. The rows themselves keep still while a revoke will remove some of them.
  const std::pair<int, bool> controls[] = {
      {IDC_CARDS_IMPORT, !running},          {IDC_CARDS_EDIT, !running},      {IDC_CARDS_DELETE, !running},
      {IDC_CARDS_LEDGER, !running},          {IDC_CARDS_BROWSE_LEDGER, !running},
      {IDC_CARDS_SYNC, !running && haveDoors}, {IDC_CARDS_REVOKE, !running && haveDoors},
      {IDC_CARDS_EVERY_DOOR, !running && haveDoors}, {IDC_CARDS_STOP, running}, {IDC_CARDS_REPORT, !running},
      {IDC_CARDS_FORGET, !running && haveDoors},
  };
  for (const auto& [id, on] : controls) EnableWindow(Control(id), on);
  // A disabled control cannot keep the focus.
  HWND focus = GetFocus();
  if (focus == nullptr || !IsWindowEnabled(focus)) {
    SetFocus(running ? Control(IDC_CARDS_STOP) : Control(IDC_CARDS_SWIPE));
  }
}

}  // namespace app
