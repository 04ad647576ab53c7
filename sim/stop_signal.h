// The stop request shared by the serving threads of one simulator: raised by Stop, seen by every wait and pause.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sim {

class StopSignal {
 public:
  void Raise() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      raised_ = true;
    }
    wake_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    raised_ = false;
  }
  bool Raised() const { return raised_.load(); }

  // Sleeps ms milliseconds unless the signal is raised first; true when the whole pause passed.
  bool Pause(int ms) const {
    if (ms <= 0) return !Raised();
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return raised_.load(); });
  }

 private:
  std::atomic<bool> raised_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
};

}  // namespace sim
