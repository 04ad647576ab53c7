// Counting a process's threads from a snapshot, to see a reader thread come and go.
#pragma once

#include <windows.h>

// The number of threads the process has now; -1 when no snapshot could be taken.
int ThreadCountOf(DWORD processId);
