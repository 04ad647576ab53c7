// Process figures on Windows: the handle count, the threads of a toolhelp snapshot, the working set.
#include "process_figures.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

namespace soak {
namespace {

std::int64_t CountOwnThreads() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  const DWORD self = GetCurrentProcessId();
  std::int64_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace

ProcessFigures ReadProcessFigures() {
  ProcessFigures figures;
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles)) figures.openHandles = handles;
  figures.threads = CountOwnThreads();
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
    figures.residentBytes = static_cast<std::int64_t>(memory.WorkingSetSize);
    figures.peakResidentBytes = static_cast<std::int64_t>(memory.PeakWorkingSetSize);
  }
  return figures;
}

}  // namespace soak
