// The PC's local time as the terminals' 16-byte time record (the layout of Windows' SYSTEMTIME).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace protocol {

struct TimeRecord {
  std::uint16_t year = 0;
  std::uint16_t month = 0;      // 1 to 12
  std::uint16_t dayOfWeek = 0;  // 0 Sunday to 6 Saturday
  std::uint16_t day = 0;        // 1 to 31
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
};

inline constexpr std::size_t kTimeRecordSize = 16;
using TimeRecordBytes = std::array<std::uint8_t, kTimeRecordSize>;

// Local time with the PC's time zone and daylight saving applied (GetLocalTime on Windows).
TimeRecord ReadLocalTime();

TimeRecordBytes EncodeTimeRecord(const TimeRecord& time);
TimeRecord DecodeTimeRecord(const std::uint8_t* bytes);

}  // namespace protocol
