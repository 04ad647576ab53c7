// The simulator's exchange log, caught in memory: a stream whose lines the soak takes after each round.
#pragma once

#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace soak {

// A streambuf that keeps whole lines; safe to write from the simulator's log thread while another takes them.
class LineCatcher : public std::streambuf {
 public:
  // The whole lines written so far (without their newline); they are forgotten here.
  std::vector<std::string> TakeLines();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  std::mutex mutex_;
  std::string pending_;
};

}  // namespace soak
