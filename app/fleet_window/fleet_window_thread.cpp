// The fleet window's own user-interface thread: the window, its message loop, and the notice of its end.
#include "fleet_window/fleet_window_thread.h"

#include <process.h>

#include <string>
#include <utility>

#include "fleet_window/fleet_window.h"

namespace app {

namespace {

// An ended window's thread only has to return: far less than this.
constexpr DWORD kEndedJoinMs = 5000;
// A window still open at the program's end stops its job first; the exchanges in flight finish within their
// own time-outs unless a transfer keeps moving. Past this bound the process ends without waiting further.
constexpr DWORD kOpenJoinMs = 15000;

}  // namespace

FleetWindowThread::FleetWindowThread(std::shared_ptr<FleetWindowLink> windowLink) : link(std::move(windowLink)) {}

FleetWindowThread::~FleetWindowThread() {
  if (thread == nullptr) return;
  const bool ended = link->Ended();
  if (!ended) link->Request(kFleetCloseForExitMessage, TRUE);
  WaitForThread(ended ? kEndedJoinMs : kOpenJoinMs);
  CloseHandle(thread);
}

bool FleetWindowThread::Start() {
  if (thread != nullptr) return false;
  auto* context = new std::shared_ptr<FleetWindowLink>(link);
  const std::uintptr_t started = _beginthreadex(nullptr, 0, &FleetWindowThread::Run, context, 0, nullptr);
  if (started == 0) {
    delete context;
    return false;
  }
  thread = reinterpret_cast<HANDLE>(started);
  return true;
}

unsigned __stdcall FleetWindowThread::Run(void* context) {
  std::shared_ptr<FleetWindowLink> link = std::move(*static_cast<std::shared_ptr<FleetWindowLink>*>(context));
  delete static_cast<std::shared_ptr<FleetWindowLink>*>(context);
  try {
    // No owner. On Windows a window whose parent or owner belongs to another thread attaches the two threads'
    // input as AttachThreadInput does (Microsoft KB 90975 for a parent; Raymond Chen, "Is it legal to have a
    // cross-process parent/child or owner/owned window relationship?", for an owner): they then share the
    // active and focus window and the key state, and a focus or activation change waits for both threads, so
    // the main dialog's thread, blocked in an exchange, would freeze this window again. Wine's server attaches
    // only for a child of another thread's window (set_parent_window), so under Wine an owner would not show
    // the fault; the window is unowned everywhere.
    CFleetWnd window(std::wstring(), link);
    window.DoModalUnowned();
  } catch (...) {
    // Nothing can be shown from here; the main dialog learns of the end below all the same.
  }
  link->ReportEnded();
  return 0;
}

bool FleetWindowThread::WaitForThread(DWORD timeoutMs) const {
  // A plain wait could deadlock should the fleet thread send a message to a window of this thread; messages
  // sent to this thread are handled while waiting, posted ones stay queued for the loop.
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) return false;
    const DWORD woken = MsgWaitForMultipleObjects(1, &thread, FALSE, timeoutMs - spent, QS_SENDMESSAGE);
    if (woken == WAIT_OBJECT_0) return true;
    if (woken != WAIT_OBJECT_0 + 1) return false;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace app
