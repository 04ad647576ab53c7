// The committer's thread: it sleeps until something is written, waits out the window so that the lines of
// many exchanges share one sync, then syncs.
#include "group_commit.h"

#include <utility>

GroupCommit::GroupCommit(std::function<protocol::Expected<void>()> sync, std::chrono::milliseconds window)
    : sync_(std::move(sync)), window_(window), thread_([this] { Run(); }) {}

GroupCommit::~GroupCommit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void GroupCommit::Written() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_) return;  // the sync under way or coming covers this too
    pending_ = true;
  }
  wake_.notify_one();
}

std::string GroupCommit::Failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

std::uint64_t GroupCommit::Syncs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return syncs_;
}

void GroupCommit::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;  // stopping with nothing new
    // The window, cut short by a stop: the last lines are synced before the journal closes.
    wake_.wait_for(lock, window_, [this] { return stopping_; });
    pending_ = false;  // lines written from here on wait for the next sync
    lock.unlock();
    const protocol::Expected<void> synced = sync_();
    lock.lock();
    ++syncs_;
    if (!synced && failure_.empty()) failure_ = synced.error();
  }
}
