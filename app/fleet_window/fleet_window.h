// The fleet window: a list of terminals and one operation run over them on the fleet engine's worker
// threads, with progress, stop, retry of chosen rows and the report. It never waits for a terminal.
#pragma once

#include <windows.h>

#include <chrono>
#include <deque>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "fleet_window/fleet_job.h"
#include "fleet_window/fleet_list_view.h"
#include "fleet_window/fleet_window_link.h"
#include "fleet_window/fleet_window_memory.h"
#include "winkit/anchored_layout.h"
#include "winkit/combo_box.h"
#include "winkit/command_map.h"
#include "winkit/data_exchange.h"
#include "winkit/modal_dialog.h"

namespace app {

class CCardWnd;

class CFleetWnd : public winkit::ModalDialog {
 public:
  // The window has no owner: it is the application's main window (HalvaneConfig.exe /fleet), or it runs on a
  // thread of its own beside the main dialog, which it hears from and reports to through `link` (nullptr:
  // none). listPath: a target list to import when the window opens (empty: none).
  explicit CFleetWnd(std::wstring listPath = std::wstring(), std::shared_ptr<FleetWindowLink> link = nullptr);
  ~CFleetWnd() override;

 protected:
  void DoDataExchange(winkit::DataExchange& exchange) override;
  bool OnInitDialog() override;
  bool OnCommand(WORD id, WORD notifyCode) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
  void OnOK() override;      // Enter: what the focused field means; never a job by itself, never closes
  void OnCancel() override;  // Esc and the close box: asks first while a job runs or results are unexported
  void OnDpiChanged(UINT madeAtDpi, UINT dpi) override;  // the layout, the minimum size and the columns

 private:
  // Adding and removing terminals.
  void OnImport();
  void ImportList(const std::wstring& path);
  void OnScan();
  void OnAdd();
  void OnDelete();
  void OnClear();
  // The operation and its inputs.
  void OnOperationChange();
  void OnAddressFieldChange();
  void OnBrowseSoftware();
  void OnBrowseNetwork();
  // Jobs.
  void OnStart();
  void OnStop();
  void OnRetry();
  void OnExport();
  void OnResume();
  // The card window over the list's terminals, modal over this window.
  void OnCards();
  // The rest of the journal's job, a single operation's or a commission's: its rows replace the list.
  void ResumeJournal(const std::wstring& path);
  // The operation list and the step boxes show the job's choice: its operation, or 一键开通 with its steps.
  void ShowJobChoice(Operation operation, const std::optional<Plan>& plan);
  void RunRows(const std::vector<std::size_t>& rows);
  // 一键开通 over the rows, each continuing at its first unfinished step when it ran the same plan before.
  void RunCommissionRows(const std::vector<std::size_t>& rows, const RolloutSettings& settings);
  bool CommissionChosen() const;
  // The steps checked, as a plan.
  Plan ChosenPlan() const;
  // The window's side of a job about to start over rowsOfJob, shown and painted before its threads run.
  void BeginJob(Operation operation, std::vector<std::size_t> rowsOfJob, std::int64_t fileSize);
  // After the start: the window follows the job's news, or ends the job at once when it did not start.
  void WatchJob(const protocol::Expected<void>& started);

  // Adds the terminals not listed yet; returns how many were already listed (and not added).
  std::size_t AppendRows(std::vector<ListedTarget> targets);
  // The same for a running scan's terminals, kept in address order among the rows the scan added.
  std::size_t PlaceScannedRows(std::vector<ListedTarget> targets);
  // The question before a job that changes terminals: false when the user does not mean it.
  // held: rows of a resumed job left in doubt, neither sent now nor done.
  bool Confirm(Operation operation, std::size_t count, std::size_t doneEarlier, std::size_t held = 0);
  bool Confirm(const std::wstring& what, bool changesTerminals, std::size_t count, std::size_t doneEarlier,
               std::size_t held = 0);
  // The same for 一键开通 with the plan: "一键开通（设备验证、时间同步）".
  bool Confirm(const Plan& plan, std::size_t count, std::size_t doneEarlier);
  // The question before results not yet exported are discarded by `action` ("关闭窗口", "清空列表").
  bool AskBeforeDiscarding(const std::wstring& action);
  // A job (roll-out or scan) is running.
  bool JobRunning() const;
  // Closes the window: at once when no job runs, else once the running job has stopped (the exchanges in
  // flight finish first, as when the user closes the window and answers 是).
  void StopJobAndClose();
  // The main dialog's requests (kFleetToFrontMessage, kFleetCloseForExitMessage).
  void ComeToFront();
  void CloseForExit(bool stopJob);
  // Beside the main dialog that opened the window.
  void PlaceBesideMainDialog();
  // Whether it placed the window where it was left.
  bool ApplyMemory(const FleetWindowMemory& memory);
  void Remember();
  void Close();  // remembers the window's settings, then ends it
  // The list's conveniences: copy as a spreadsheet pastes it, select all or the failed rows, sort by a column,
  // the context menu, tooltips on the roll-out settings.
  void OnCopy();
  void OnSelectAll();
  void OnSelectFailed();
  void SortBy(std::size_t column);
  void ShowContextMenu(LPARAM at);
  void AddTooltips();
  void ShowRow(std::size_t index);  // the row's texts as they are now, shown at the next redraw
  void ShowAllRows();
  AddressParts ReadAddressFields() const;
  Operation SelectedOperation() const;
  bool ReadSettings(RolloutSettings& settings);
  // The input fields a job takes what it needs from.
  InputFields ReadInputFields() const;
  // Applies what the job reported since the last look; finishes the job when it has ended.
  void TakeJobNews();
  // Applies the news taken so far, as much as fits in one turn; ends the job once all is shown.
  void ShowPendingNews();
  void ApplyRowNews(RowNews& change);
  void EndJob();
  void ShowJobStatus();
  void ShowProgress(int position);  // 0 to 1000
  void EnableForJob(bool running);

  static const winkit::CommandEntry<CFleetWnd> kCommandMap[];

  std::wstring initialList;
  std::shared_ptr<FleetWindowLink> link;
  std::unique_ptr<JobSession> job;
  std::vector<FleetRow> rows;
  FleetListView listView;
  winkit::AnchoredLayout layout;
  SIZE minimumWindow{};
  winkit::ComboBox typeCombo;
  winkit::ComboBox operationCombo;
  winkit::ComboBox unlockLevelCombo;
  winkit::ComboBox sensorModeCombo;

  // The job in progress or the last one.
  bool jobShown = false;  // the window shows a job as running: its inputs and pickers are disabled
  bool scanning = false;
  std::size_t scanFirstRow = 0;  // the first row the running scan added
  std::size_t scanAlreadyListed = 0;  // terminals the running scan found that the list held already
  ScanNews scanNews;
  Operation jobOperation = Operation::Verify;
  std::optional<Plan> jobPlan;  // the running or last job was this commission
  bool hasResults = false;
  bool resultsNotExported = false;  // a job has ended since the last export (or clearing)
  std::wstring exportedTo;          // the last report's path, while no job has ended since
  std::wstring listFile;            // the list last imported: remembered for the next opening
  std::wstring lastJournal;         // the journal of the running or last roll-out
  std::size_t sortColumn = kColumnCount;  // the column the list was last sorted by (none yet)
  bool sortDescending = false;
  HWND tooltips = nullptr;
  std::vector<std::size_t> jobRows;
  std::int64_t jobFileSize = 0;
  std::chrono::steady_clock::time_point jobStarted;
  std::chrono::system_clock::time_point jobBegan;  // the same for the record: the time of the rows it refused
  bool closeWhenEnded = false;
  std::wstring lastStatus;
  std::wstring lastStatusCounts;  // the part of lastStatus that counts terminals (or found ones)
  std::chrono::steady_clock::time_point lastStatusShown;
  std::deque<RowNews> pendingRows;  // taken from the job, not yet shown
  bool jobEndPending = false;       // the job has ended; the window ends it once pendingRows is shown
  std::wstring jobFailure;
  int shownProgress = -1;
  AddressParts addressFields;  // the window's 区/栋/单元/房号/设备编号, as last changed
  CCardWnd* cardWindow = nullptr;  // while the card window is open over this one
};

}  // namespace app
