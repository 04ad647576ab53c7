// VmHWM from /proc/<pid>/status; reset through /proc/self/clear_refs.
#include "peak_memory.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// Takes a process's peak resident memory from the VmHWM line the kernel keeps in its status file,
// turning kB into bytes. A missing file or line gives 0.
long long ReadPeakFrom(const std::string& path) {
  std::ifstream status(path);
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;  // "VmHWM:  1234 kB"
  }
  return 0;
}

}  // namespace

long long ReadPeakResidentBytes(pid_t pid) { return ReadPeakFrom("/proc/" + std::to_string(pid) + "/status"); }

long long ReadOwnPeakResidentBytes() { return ReadPeakFrom("/proc/self/status"); }

bool ResetOwnPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // Sends the byte now, so a write the kernel refuses is already in the stream's state when it is
  // tested.
  clear.flush();
  return static_cast<bool>(clear);
}
