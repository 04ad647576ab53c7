// The card window (门禁卡): the building's card roster, imported, edited, sorted, exported and grown by
// swiping cards through the serial reader; a sync of the roster to the fleet window's door terminals and the
// revoke of lost cards, each run on a worker thread with per-terminal progress; and their reports. It runs on
// the fleet window's thread, modal over it, and never waits for a terminal.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card_ledger.h"
#include "card_plan.h"
#include "card_roster.h"
#include "card_session.h"
#include "card_window/card_doors_view.h"
#include "card_window/card_roster_view.h"
#include "card_window_words.h"
#include "fleet_window/fleet_window_link.h"
#include "target.h"
#include "winkit/anchored_layout.h"
#include "winkit/command_map.h"
#include "winkit/modal_dialog.h"

namespace app {

class CCardWnd : public winkit::ModalDialog {
 public:
  // owner: the fleet window, which stays disabled while this one is open. doors: its terminal list, the
  // job's terminals. ledgerPath: the ledger beside its building list (empty: none chosen yet). link: the
  // main dialog's, told while a job runs so that leaving the program asks first (nullptr: none).
  CCardWnd(HWND owner, std::vector<Target> doors, std::wstring ledgerPath, std::shared_ptr<FleetWindowLink> link);
  ~CCardWnd() override;

  // The program is ending (the fleet window passes the main dialog's request on). stopJob: a running job is
  // stopped and the window closes once it has; else the window closes only when no job runs and the user does
  // not keep an unexported roster. True when the window is closing.
  bool CloseForExit(bool stopJob);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(WORD id, WORD notifyCode) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
  void OnOK() override;      // Enter: ends a number in the swipe field, presses a focused button; nothing else
  void OnCancel() override;  // Esc and the close box: asks first while a job runs or the roster is unexported
  void OnDpiChanged(UINT madeAtDpi, UINT dpi) override;

 private:
  // The roster.
  void OnImport();
  void ImportRoster(const std::wstring& path);
  void OnExportRoster();
  void OnEdit();
  void OnDelete();
  void SortBy(std::size_t column);
  void RosterChanged();  // shown again, and counted as not exported
  // Removes the rows of these cards; returns how many rows went.
  std::size_t RemoveCards(const std::vector<std::string>& numbers);
  // The swipe field: a number ends at Enter or once no key has come for a while.
  void OnSwipeChange();
  void TakeSwipe();
  // The jobs.
  void OnBrowseLedger();
  void OnSync();
  void OnRevoke();
  void OnStop();
  void OnReport();
  // The doors chosen in the doors' list were reset or replaced: the ledger forgets their cards.
  void OnForget();
  // The ledger the field names, opened and locked for a job; null (the reason shown) when it cannot be used.
  std::unique_ptr<CardLedger> OpenLedger();
  // The plan's terminals in the doors' list, each with the work the plan gives it.
  void ShowPlan(const CardPlan& shownPlan);
  void StartJob(std::unique_ptr<CardLedger> ledger, bool revoke, std::vector<std::string> revoked);
  void TakeNews();
  void EndJob(CardJobNews& news);
  void ShowDoor(std::size_t terminal);
  void ShowStatus(const std::wstring& text);
  void ShowRunningStatus();
  void EnableForJob(bool running);
  bool AskBeforeDiscardingRoster(const std::wstring& action);
  void Close();

  static const winkit::CommandEntry<CCardWnd> kCommandMap[];

  std::vector<Target> doors;
  std::wstring initialLedger;
  std::shared_ptr<FleetWindowLink> link;
  std::vector<RosterCard> roster;
  CardRosterView rosterView;
  CardDoorsView doorsView;
  winkit::AnchoredLayout layout;
  SIZE minimumWindow{};
  std::size_t sortColumn = kCardColumnCount;  // the column the roster was last sorted by (none yet)
  bool sortDescending = false;
  bool rosterNotExported = false;  // changed since the last import or export
  std::wstring rosterFile;         // the roster last imported or exported: the report's folder

  std::unique_ptr<CardSession> session;
  CardPlan plan;  // the running or last job's, or the one last shown
  std::vector<DoorProgress> progress;
  bool jobShown = false;
  bool jobRevoke = false;
  std::vector<std::string> revokedCards;  // the running revoke's cards
  bool closeWhenEnded = false;
  std::optional<CardRunResult> lastRun;
  std::optional<LedgerState> lastLedger;  // the ledger as the last job left it
};

}  // namespace app
