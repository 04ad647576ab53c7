// A request to stop a running job, set from any thread and read by the job's own threads.
#pragma once

#include <atomic>

// Set from any thread (a signal watcher, a window's Stop button). Exchanges in flight finish, bounded by
// their waits and deadline; nothing new starts; the targets not started are "skipped: interrupted".
class StopRequest {
 public:
  void Request() { requested_.store(true); }
  bool Requested() const { return requested_.load(); }

 private:
  std::atomic<bool> requested_{false};
};
