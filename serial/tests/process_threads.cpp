// Thread counts from the tool-help snapshot.
#include "process_threads.h"

#include <tlhelp32.h>

// Counts a process's threads by walking a snapshot of the whole system's threads and comparing
// each entry's owner, because a thread snapshot is not limited to one process.
int ThreadCountOf(DWORD processId) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry = {};
  // Thread32First fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == processId) ++count;
  }
  CloseHandle(snapshot);
  return count;
}
