// The fleet window on a user-interface thread of its own, as the main dialog holds it: started, asked through
// its link, and joined once it has ended. The main dialog's exchanges block the main dialog's thread for as
// long as they run; the fleet window, pumped by its own thread, keeps answering meanwhile.
#pragma once

#include <windows.h>

#include <memory>

#include "fleet_window/fleet_window_link.h"

namespace app {

class FleetWindowThread {
 public:
  explicit FleetWindowThread(std::shared_ptr<FleetWindowLink> link);
  // A window still open is asked to stop its job and close at once; the thread is joined, bounded, and its
  // handle released.
  ~FleetWindowThread();
  FleetWindowThread(const FleetWindowThread&) = delete;
  FleetWindowThread& operator=(const FleetWindowThread&) = delete;

  // Starts the thread, which creates the window and runs its loop; false when no thread could be started.
  bool Start();
  FleetWindowLink& Link() { return *link; }
  // What the link's notices carry as their LPARAM.
  LPARAM Token() const { return link->Token(); }

 private:
  static unsigned __stdcall Run(void* context);
  // Waits up to timeoutMs for the thread to return, handling the messages sent to this thread meanwhile.
  bool WaitForThread(DWORD timeoutMs) const;

  std::shared_ptr<FleetWindowLink> link;
  HANDLE thread = nullptr;
};

}  // namespace app
