// Group commit for the journal: a thread that hands what was written to the disk itself within a few
// milliseconds, one sync for every line written meanwhile, so that a power cut loses at most that window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "expected.h"

class GroupCommit {
 public:
  // sync makes everything written so far survive a power cut (fdatasync, FlushFileBuffers); it is called
  // from the committer's own thread, at most once per window and never when nothing new was written.
  GroupCommit(std::function<protocol::Expected<void>()> sync, std::chrono::milliseconds window);
  // Syncs what is still new, then stops.
  ~GroupCommit();
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Something new is in the file: it is synced within the window.
  void Written();
  // Why the last sync failed, once one did (the lines since may not survive a power cut); empty otherwise.
  std::string Failure() const;
  // Syncs done so far.
  std::uint64_t Syncs() const;

 private:
  void Run();

  std::function<protocol::Expected<void>()> sync_;
  const std::chrono::milliseconds window_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool stopping_ = false;
  std::string failure_;
  std::uint64_t syncs_ = 0;
  std::thread thread_;  // last: started once the rest is ready
};
