// Times as the journal and the report write them, "2024-05-01T08:30:12.345Z", and read back from there; and
// local times with their offset from UTC, as the fleet window shows them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// "2024-05-01T08:30:12.345Z". Safe from any thread: it needs no shared buffer of the C library.
std::string FormatUtc(std::chrono::system_clock::time_point when);

// The time of "2024-05-01T08:30:12.345Z" or "2024-05-01T08:30:12Z"; nothing for any other text.
std::optional<std::chrono::system_clock::time_point> ParseUtc(const std::string& text);

enum class OffsetStyle {
  Iso,      // "2024-05-01T16:30:12.345+08:00": for files that programs read
  Display,  // "2024-05-01 16:30:12 +08:00": for a person
};

// The time as a clock `offset` ahead of UTC shows it, with that offset.
std::string FormatWithOffset(std::chrono::system_clock::time_point when, std::chrono::minutes offset,
                             OffsetStyle style);

// How far this computer's local time (its time zone and daylight saving) is ahead of UTC at `when`; zero
// when the platform cannot tell. Safe from any thread (local_time_posix.cpp, local_time_win32.cpp).
std::chrono::minutes LocalUtcOffset(std::chrono::system_clock::time_point when);

// The local time at `when` with its offset: FormatWithOffset(when, LocalUtcOffset(when), style).
std::string FormatLocal(std::chrono::system_clock::time_point when, OffsetStyle style);

// Seconds since 1970-01-01T00:00:00 of a civil date and time (month 1-12), for the platforms' calendars.
std::int64_t CivilSeconds(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                          unsigned second);
