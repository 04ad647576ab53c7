// UTC times from and to their text by the civil calendar's arithmetic (days since 1970-01-01), so no
// gmtime buffer is shared between threads and no timegm is needed.
#include "utc_text.h"

#include <cstdint>
#include <cstdio>

#include <fmt/format.h>

namespace {

using Days = std::int64_t;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (month 1-12).
Days DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // The year is taken to start in March, so January and February belong to the year before and a
  // leap day falls at the very end.
  year -= month <= 2 ? 1 : 0;
  // Integer division rounds towards zero, so a negative year is moved down first: year -1 gives
  // era -1 and year 399 of that era, not era 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
  // 61 for May.
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  return era * 146097 + static_cast<Days>(dayOfEra) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of DaysFromCivil, using the same eras and the same year starting in March.
CivilDate CivilFromDays(Days days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // The corrections take out leap days before dividing by 365. On the era's last day, 146096 - 100
  // + 4 - 1 = 145999 gives year 399; without them it would be 400.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  // Shifted months 0 to 9 are March to December; 10 and 11 are January and February, for which the
  // year goes up by one again below.
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Refuses signs and blanks as well as letters, and checks the length before it reads. After false,
// value may hold part of a number.
bool Digits(const std::string& text, std::size_t at, std::size_t count, unsigned& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}


struct CivilTime {
  CivilDate date;
  std::int64_t millisOfDay;
};

CivilTime CivilOf(std::chrono::system_clock::time_point when) {
  using std::chrono::milliseconds;
  const std::int64_t millis = std::chrono::duration_cast<milliseconds>(when.time_since_epoch()).count();
  constexpr std::int64_t kMillisPerDay = 86400000;
  // Rounds down for times before 1970 too: -1 ms is day -1 with 86399999 ms, the last millisecond
  // of 1969-12-31.
  const Days days = (millis >= 0 ? millis : millis - (kMillisPerDay - 1)) / kMillisPerDay;
  return {CivilFromDays(days), millis - days * kMillisPerDay};
}

}  // namespace

std::string FormatUtc(std::chrono::system_clock::time_point when) {
  const CivilTime time = CivilOf(when);
  const std::int64_t ofDay = time.millisOfDay;
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z", time.date.year, time.date.month,
                     time.date.day, ofDay / 3600000, ofDay / 60000 % 60, ofDay / 1000 % 60, ofDay % 1000);
}

std::string FormatWithOffset(std::chrono::system_clock::time_point when, std::chrono::minutes offset,
                             OffsetStyle style) {
  // Shifting the time first lets the date change along with the hour.
  const CivilTime time = CivilOf(when + offset);
  const std::int64_t ofDay = time.millisOfDay;
  const std::int64_t offsetMinutes = offset.count();
  const char sign = offsetMinutes < 0 ? '-' : '+';
  // The sign is printed apart from the size, since dividing -90 minutes directly would give -1 and
  // -30; this way it reads -01:30.
  const std::int64_t away = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  if (style == OffsetStyle::Iso) {
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}{}{:02d}:{:02d}", time.date.year,
                       time.date.month, time.date.day, ofDay / 3600000, ofDay / 60000 % 60, ofDay / 1000 % 60,
                       ofDay % 1000, sign, away / 60, away % 60);
  }
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d} {}{:02d}:{:02d}", time.date.year, time.date.month,
                     time.date.day, ofDay / 3600000, ofDay / 60000 % 60, ofDay / 1000 % 60, sign, away / 60,
                     away % 60);
}

std::string FormatLocal(std::chrono::system_clock::time_point when, OffsetStyle style) {
  return FormatWithOffset(when, LocalUtcOffset(when), style);
}

std::int64_t CivilSeconds(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                          unsigned second) {
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<std::chrono::system_clock::time_point> ParseUtc(const std::string& text) {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  // The length is tested before any fixed position is read; 20 characters is the shortest form,
  // without a fraction.
  if (!Digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !Digits(text, 5, 2, month) ||
      text[7] != '-' || !Digits(text, 8, 2, day) || text[10] != 'T' || !Digits(text, 11, 2, hour) ||
      text[13] != ':' || !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (text[at] == '.') {
    if (!Digits(text, at + 1, 3, millis)) return std::nullopt;
    at += 4;
  }
  // The Z must be the last character, so trailing text is refused, as is a fraction of more than
  // three digits.
  if (at + 1 != text.size() || text[at] != 'Z') return std::nullopt;
  // Second 60 is let through for leap seconds and becomes the first second of the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  // The system clock's range is the platform's (about the years 1678 to 2261 where it counts nanoseconds); a time
  // outside it is refused, not wrapped round.
  using std::chrono::milliseconds;
  using Clock = std::chrono::system_clock;
  const std::int64_t sinceEpoch = seconds * 1000 + millis;
  // The comparison is made in milliseconds, before the conversion to the clock's finer ticks could
  // overflow.
  if (sinceEpoch > std::chrono::duration_cast<milliseconds>(Clock::duration::max()).count() ||
      sinceEpoch < std::chrono::duration_cast<milliseconds>(Clock::duration::min()).count()) {
    return std::nullopt;
  }
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(milliseconds(sinceEpoch)));
}
