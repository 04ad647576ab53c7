// Process figures on Windows: the handles of the system's handle table, the threads of a toolhelp snapshot,
// the working set.
#include "process_figures.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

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

// The system's handle table as NtQuerySystemInformation gives it for SystemExtendedHandleInformation (an
// information class that winternl.h does not name, laid out as Windows and Wine both fill it).
constexpr auto kSystemExtendedHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(64);
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

struct HandleEntry {
  PVOID object;
  ULONG_PTR processId;
  ULONG_PTR handleValue;
  ULONG grantedAccess;
  USHORT creatorBackTraceIndex;
  USHORT objectTypeIndex;
  ULONG handleAttributes;
  ULONG reserved;
};

struct HandleTable {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};

// The kind of object a handle of this process refers to ("File", "Thread", "Event" …); empty when unknown.
std::wstring TypeNameOf(HANDLE handle) {
  alignas(alignof(PUBLIC_OBJECT_TYPE_INFORMATION)) unsigned char info[512];
  ULONG length = 0;
  if (NtQueryObject(handle, ObjectTypeInformation, info, sizeof info, &length) != 0) return {};
  const UNICODE_STRING& name = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(info)->TypeName;
  return std::wstring(name.Buffer, name.Length / sizeof(wchar_t));
}

// This process's handles in the system's handle table, events and semaphores left out: MinGW's threads library
// gives a mutex its event at its first contention and a condition variable its two semaphores at its first
// wait, and keeps them for the object's life, so a long-lived object adds them in whichever round that first
// happens. Sockets, threads and files are what an exchange opens. -1 when the table cannot be read.
std::int64_t CountOwnHandlesInSystemTable() {
  std::vector<unsigned char> buffer(1 << 16);
  NTSTATUS status = kInfoLengthMismatch;
  for (int attempt = 0; attempt < 8 && status == kInfoLengthMismatch; ++attempt) {
    ULONG needed = 0;
    status = NtQuerySystemInformation(kSystemExtendedHandleInformation, buffer.data(),
                                      static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch) buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
  }
  if (status != 0 || buffer.size() < offsetof(HandleTable, entries)) return -1;
  const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
  const std::size_t room = (buffer.size() - offsetof(HandleTable, entries)) / sizeof(HandleEntry);
  const std::size_t count = std::min<std::size_t>(table->count, room);
  const ULONG_PTR self = GetCurrentProcessId();
  std::map<USHORT, bool> countedByType;  // the object type's index → whether its handles count
  std::int64_t own = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const HandleEntry& entry = table->entries[i];
    if (entry.processId != self) continue;
    auto counted = countedByType.find(entry.objectTypeIndex);
    if (counted == countedByType.end()) {
      const std::wstring type = TypeNameOf(reinterpret_cast<HANDLE>(entry.handleValue));
      counted = countedByType.emplace(entry.objectTypeIndex, type != L"Event" && type != L"Semaphore").first;
    }
    if (counted->second) ++own;
  }
  return own;
}

std::int64_t CountOwnHandles() {
  const std::int64_t counted = CountOwnHandlesInSystemTable();
  if (counted >= 0) return counted;
  // Every handle, where the table cannot be read. (Wine's GetProcessHandleCount is a stub that reports 0.)
  DWORD handles = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0 ? handles : -1;
}

}  // namespace

ProcessFigures ReadProcessFigures() {
  ProcessFigures figures;
  figures.openHandles = CountOwnHandles();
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
