// Process figures on Linux, from /proc/self.
#include "process_figures.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace soak {
namespace {

// A "Name:   value" line of /proc/self/status; kB values come back in bytes.
std::int64_t StatusValue(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
    const std::int64_t value = std::stoll(line.substr(name.size() + 1));
    return line.find("kB") != std::string::npos ? value * 1024 : value;
  }
  return -1;
}

}  // namespace

ProcessFigures ReadProcessFigures() {
  ProcessFigures figures;
  std::int64_t handles = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++handles;
  }
  figures.openHandles = error ? -1 : handles - 1;  // the iterator's own descriptor
  figures.threads = StatusValue("Threads");
  figures.residentBytes = StatusValue("VmRSS");
  figures.peakResidentBytes = StatusValue("VmHWM");
  return figures;
}

}  // namespace soak
