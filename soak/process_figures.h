// This process's own resources, for the soak's leak checks: open handles (file descriptors on Linux),
// threads and resident memory. -1 for a figure that could not be read.
#pragma once

#include <cstdint>

namespace soak {

struct ProcessFigures {
  // Linux: entries of /proc/self/fd; Windows: this process's handles in the system's handle table but its
  // events and semaphores (see process_figures_win32.cpp)
  std::int64_t openHandles = -1;
  std::int64_t threads = -1;
  std::int64_t residentBytes = -1;      // now
  std::int64_t peakResidentBytes = -1;  // the most since the process started
};

ProcessFigures ReadProcessFigures();

}  // namespace soak
