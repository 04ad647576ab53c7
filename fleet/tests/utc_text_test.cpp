// Times as the journal and the report write them, and as a resume reads them back: known instants, dates
// around leap days and before 1970, and texts that are no such time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "scoped_time_zone.h"
#include "utc_text.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

system_clock::time_point At(long long millis) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(milliseconds(millis)));
}

TEST(UtcText, WritesAndReadsKnownInstants) {
  struct {
    long long millis;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1714552212345LL, "2024-05-01T08:30:12.345Z"},
      {1709251199999LL, "2024-02-29T23:59:59.999Z"},  // a leap day
      {946684800000LL, "2000-01-01T00:00:00.000Z"},
      {4107542400000LL, "2100-03-01T00:00:00.000Z"},  // 2100 is no leap year
      {-1000, "1969-12-31T23:59:59.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatUtc(At(c.millis)), c.text);
    const auto read = ParseUtc(c.text);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::chrono::duration_cast<milliseconds>(read->time_since_epoch()).count(), c.millis);
  }
  const auto whole = ParseUtc("2024-05-01T08:30:12Z");
  ASSERT_TRUE(whole);
  EXPECT_EQ(std::chrono::duration_cast<milliseconds>(whole->time_since_epoch()).count(), 1714552212000LL);
}

TEST(UtcText, ReadsNothingElse) {
  for (const char* text : {"", "2024-05-01", "2024-05-01T08:30:12", "2024-05-01 08:30:12Z", "2024-13-01T08:30:12Z",
                           "2024-05-01T24:00:00Z", "2024-05-01T08:30:12.5Z", "2024-05-01T08:30:12.345Zx",
                           "2024-05-01T08:3a:12Z", "+024-05-01T08:30:12Z"}) {
    EXPECT_FALSE(ParseUtc(text)) << text;
  }
}

TEST(UtcText, ATimeBeyondTheClocksRangeIsRefusedNotWrapped) {
  // Where the system clock counts nanoseconds it spans about 1678 to 2261; elsewhere it may span these years.
  // Either way a time read back is the time written, never one wrapped round.
  for (const char* text : {"9999-12-31T23:59:59.999Z", "0000-01-01T00:00:00.000Z", "2263-01-01T00:00:00.000Z",
                           "1600-01-01T00:00:00.000Z"}) {
    const auto read = ParseUtc(text);
    if (read) {
      EXPECT_EQ(FormatUtc(*read), text);
    }
  }
}

TEST(UtcText, FormatsFromManyThreadsAtOnce) {
  // Each thread formats its own instant over and over; a buffer shared between them would mix them up.
  const std::vector<std::pair<long long, std::string>> instants = {
      {1714552212345LL, "2024-05-01T08:30:12.345Z"}, {946684800000LL, "2000-01-01T00:00:00.000Z"},
      {1709251199999LL, "2024-02-29T23:59:59.999Z"}, {0, "1970-01-01T00:00:00.000Z"}};
  std::vector<int> wrong(instants.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < instants.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) wrong[t] += FormatUtc(At(instants[t].first)) != instants[t].second ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(instants.size(), 0));
}

// Local times with their offset: the day and the date move with the offset, minutes of half-hour zones too.
TEST(LocalText, WritesTheTimeAsAClockThatFarFromUtcShowsIt) {
  struct {
    long long millis;
    int offsetMinutes;
    const char* iso;
    const char* display;
  } cases[] = {
      {1714552212345LL, 8 * 60, "2024-05-01T16:30:12.345+08:00", "2024-05-01 16:30:12 +08:00"},
      {1714552212345LL, 0, "2024-05-01T08:30:12.345+00:00", "2024-05-01 08:30:12 +00:00"},
      {1714552212345LL, -(5 * 60 + 30), "2024-05-01T03:00:12.345-05:30", "2024-05-01 03:00:12 -05:30"},
      {1709251199999LL, 60, "2024-03-01T00:59:59.999+01:00", "2024-03-01 00:59:59 +01:00"},  // past a leap day
      {0, -60, "1969-12-31T23:00:00.000-01:00", "1969-12-31 23:00:00 -01:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iso);
    EXPECT_EQ(FormatWithOffset(At(c.millis), std::chrono::minutes(c.offsetMinutes), OffsetStyle::Iso), c.iso);
    EXPECT_EQ(FormatWithOffset(At(c.millis), std::chrono::minutes(c.offsetMinutes), OffsetStyle::Display), c.display);
  }
}

#ifndef _WIN32
// The computer's zone decides the offset, daylight saving included; here set through TZ, as POSIX rules
// that need no zone files: "XST-8" is 8 hours ahead of UTC, "XST5XDT,M3.2.0,M11.1.0" New York's rules.
TEST(LocalText, TakesTheOffsetFromTheComputersZoneAtThatInstant) {
  testfiles::ScopedTimeZone zone;
  struct {
    const char* zone;
    long long millis;
    int offsetMinutes;
  } cases[] = {
      {"XST-8", 1714552212345LL, 8 * 60},
      {"XST5XDT,M3.2.0,M11.1.0", 1704067200000LL, -5 * 60},  // 2024-01-01: standard time
      {"XST5XDT,M3.2.0,M11.1.0", 1714552212345LL, -4 * 60},  // 2024-05-01: daylight saving
      {"UTC0", 1714552212345LL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    zone.Set(c.zone);
    EXPECT_EQ(LocalUtcOffset(At(c.millis)).count(), c.offsetMinutes);
  }
  zone.Set("XST-8");
  EXPECT_EQ(FormatLocal(At(1714552212345LL), OffsetStyle::Iso), "2024-05-01T16:30:12.345+08:00");
}
#endif

}  // namespace
