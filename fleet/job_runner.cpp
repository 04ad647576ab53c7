// The worker pool: one shared cursor over the task indexes, guarded by a mutex so that the start
// condition and the claim of the next index are one step.
#include "job_runner.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

std::size_t RunJobs(std::size_t count, std::size_t workers, const std::function<void(std::size_t)>& task,
                    const std::function<bool()>& mayStart) {
  std::mutex mutex;
  std::size_t next = 0;
  bool stopped = false;
  std::exception_ptr failure;

  auto claim = [&]() -> std::size_t {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopped || next >= count) return count;
    if (mayStart && !mayStart()) {
      stopped = true;
      return count;
    }
    return next++;
  };
  auto work = [&] {
    for (std::size_t index = claim(); index < count; index = claim()) {
      try {
        task(index);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        stopped = true;
      }
    }
  };

  const std::size_t threads = std::min(std::max<std::size_t>(workers, 1), count);
  if (threads <= 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(threads);
    try {
      for (std::size_t i = 0; i < threads; ++i) pool.emplace_back(work);
    } catch (const std::system_error&) {
      // The system gave fewer threads than asked: the ones running share the work.
    }
    if (pool.empty()) work();
    for (std::thread& thread : pool) thread.join();
  }
  if (failure) std::rethrow_exception(failure);
  return next;
}
