// Local time on Windows: GetLocalTime.
#include "local_time.h"

#include <windows.h>

namespace protocol {

TimeRecord ReadLocalTime() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return TimeRecord{now.wYear, now.wMonth, now.wDayOfWeek, now.wDay,
                    now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

}  // namespace protocol
