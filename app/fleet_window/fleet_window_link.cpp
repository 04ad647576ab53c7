// The requests and notices between the main dialog's thread and the fleet window's thread: posted only.
#include "fleet_window/fleet_window_link.h"

namespace app {

namespace {

// Carries requests to the fleet window's thread and notices back. Requests made before Attach wait
// in pending and are posted there in order; Detach is final, so later ones return false and a
// later Attach does nothing. One mutex guards window, detached and pending for both threads.
LPARAM NextToken() {
  static std::atomic<LPARAM> last{0};
  return ++last;
}

}  // namespace

FleetWindowLink::FleetWindowLink(HWND mainDialog, UINT endedNotice, UINT stayedNotice,
                                 const MainDialogPlace& mainDialogPlace)
    : notifyWindow(mainDialog), endedMessage(endedNotice), stayedMessage(stayedNotice), mainPlace(mainDialogPlace),
      token(NextToken()) {}

void FleetWindowLink::Attach(HWND fleetWindow) {
  std::lock_guard<std::mutex> hold(mutex);
  if (detached) return;
  window = fleetWindow;
  // Posting under the lock keeps a concurrent Request from getting ahead of the queued ones.
  for (const auto& [message, wParam] : pending) PostMessageW(window, message, wParam, 0);
  pending.clear();
}

void FleetWindowLink::Detach() {
  std::lock_guard<std::mutex> hold(mutex);
  window = nullptr;
  detached = true;
  pending.clear();
}

bool FleetWindowLink::Request(UINT message, WPARAM wParam) {
  std::lock_guard<std::mutex> hold(mutex);
  if (detached) return false;
  if (window == nullptr) {
    pending.emplace_back(message, wParam);
    return true;
  }
  return PostMessageW(window, message, wParam, 0) != FALSE;
}

void FleetWindowLink::ReportStayed() const {
  PostMessageW(notifyWindow, stayedMessage, 0, token);
}

void FleetWindowLink::ReportEnded() {
  // Set before the post, so whoever handles the notice already reads Ended() as true.
  ended.store(true);
  PostMessageW(notifyWindow, endedMessage, 0, token);
}

}  // namespace app
