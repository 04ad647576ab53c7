// This process's own resources, for the soak's leak checks: open handles (file descriptors on Linux),
// threads and resident memory.
#pragma once

#include <cstdint>

namespace soak {

struct ProcessFigures {
  std::int64_t openHandles = -1;  // Linux: entries of /proc/self/fd; Windows: GetProcessHandleCount
  std::int64_t threads = -1;
  std::int64_t residentBytes = -1;      // now
  std::int64_t peakResidentBytes = -1;  // the most since the process started
};

ProcessFigures ReadProcessFigures();

}  // namespace soak
