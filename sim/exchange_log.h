// The exchange log: one JSON line per exchange, written whole, shared by every terminal of a process.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

#include "simulated_terminal.h"

namespace sim {

// The line without its time stamp and without the line end: {"host":…,"port":…, …}.
std::string FormatExchange(const Exchange& exchange);

class ExchangeLog {
 public:
  explicit ExchangeLog(std::ostream* out) : out_(out) {}
  // Writes {"time":"…Z", …FormatExchange…} and a line end, then flushes, so readers see whole lines at once.
  void Write(const Exchange& exchange);

 private:
  std::mutex mutex_;
  std::ostream* out_;
};

}  // namespace sim
