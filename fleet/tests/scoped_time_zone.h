// A test's own time zone (POSIX): TZ set for the test and put back as it was, whatever the test asserts.
#pragma once

#ifndef _WIN32
#include <stdlib.h>
#include <time.h>

#include <string>

namespace testfiles {

class ScopedTimeZone {
 public:
  ScopedTimeZone() {
    const char* was = getenv("TZ");
    had_ = was != nullptr;
    if (had_) saved_ = was;
  }
  ~ScopedTimeZone() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  // A zone in POSIX's own notation ("CST-8"), which needs no zone files.
  void Set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  bool had_ = false;
  std::string saved_;
};

}  // namespace testfiles
#endif
