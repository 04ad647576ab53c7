// This computer's offset from UTC on Windows: localtime_s, which needs no buffer shared between threads.
#include <ctime>

#include "utc_text.h"

std::chrono::minutes LocalUtcOffset(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  if (localtime_s(&local, &seconds) != 0) return std::chrono::minutes(0);
  // The local calendar's reading counted as if it were UTC, less the true count: the offset.
  const std::int64_t asIfUtc =
      CivilSeconds(static_cast<std::int64_t>(local.tm_year) + 1900, static_cast<unsigned>(local.tm_mon + 1),
                   static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                   static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
  return std::chrono::minutes((asIfUtc - static_cast<std::int64_t>(seconds)) / 60);
}
