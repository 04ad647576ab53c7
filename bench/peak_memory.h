// Peak resident memory (VmHWM) of a process, and resetting this process's peak.
#pragma once

#include <sys/types.h>

// Bytes, or 0 when /proc does not tell.
long long ReadPeakResidentBytes(pid_t pid);
long long ReadOwnPeakResidentBytes();
// Sets this process's peak back to its present resident size; false where the kernel does not allow it.
bool ResetOwnPeakResident();
