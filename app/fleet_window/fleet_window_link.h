// What the main dialog's thread and the fleet window's thread share while the fleet window is open: requests
// posted to the window, notices posted back, and the window's job state, each guarded for use from both.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace app {

// Requests to the fleet window, posted by the main dialog's thread through FleetWindowLink::Request.
// Brings the window to the front (restored when minimized).
constexpr UINT kFleetToFrontMessage = WM_APP + 30;
// The program is ending: wParam nonzero stops a running job and closes without a question once it has
// stopped; zero asks first when results are not exported and stays (FleetWindowLink::ReportStayed) when the
// user keeps the window or a job runs.
constexpr UINT kFleetCloseForExitMessage = WM_APP + 31;

// The main dialog's frame (screen coordinates) when it opened the fleet window.
struct MainDialogPlace {
  RECT frame{};
};

class FleetWindowLink {
 public:
  // mainDialog: the window to which endedNotice and stayedNotice are posted with the link's Token as LPARAM.
  FleetWindowLink(HWND mainDialog, UINT endedNotice, UINT stayedNotice, const MainDialogPlace& mainDialogPlace);
  FleetWindowLink(const FleetWindowLink&) = delete;
  FleetWindowLink& operator=(const FleetWindowLink&) = delete;

  // The fleet window's thread.
  // The window exists and its loop is about to run: the requests made until now are posted to it.
  void Attach(HWND fleetWindow);
  // The window is closing (or being destroyed): later requests are dropped. Idempotent.
  void Detach();
  void SetJobRunning(bool running) { jobRunning.store(running); }
  void ReportStayed() const;
  // The window has gone and the thread is about to return.
  void ReportEnded();
  const MainDialogPlace& MainPlace() const { return mainPlace; }
  // Which window a notice is about: a number no other link of the process had. Never the link's address: a
  // window opened after an ended one may get the same address, and the ended one's late notice would close it.
  LPARAM Token() const { return token; }

  // The main dialog's thread.
  // A job of the window runs (or its last news is still being shown).
  bool JobRunning() const { return jobRunning.load(); }
  bool Ended() const { return ended.load(); }
  // Posts the request to the window, or keeps it until the window exists; false when the window is closing
  // and takes no more requests (its end is on its way). Never sent: the fleet window's thread may be in one
  // of its own modal loops, and the main dialog's thread must not wait for it.
  bool Request(UINT message, WPARAM wParam);

 private:
  const HWND notifyWindow;
  const UINT endedMessage;
  const UINT stayedMessage;
  const MainDialogPlace mainPlace;
  const LPARAM token;
  std::atomic<bool> jobRunning{false};
  std::atomic<bool> ended{false};
  std::mutex mutex;  // guards the three below
  HWND window = nullptr;
  bool detached = false;
  std::vector<std::pair<UINT, WPARAM>> pending;
};

}  // namespace app
