// The exchange log: one JSON line per exchange, shared by every terminal of a process. Lines are formatted by
// the serving thread and written by a thread of the log's own through a bounded queue, so that a slow log
// (a full disk, a paused reader of a pipe) never holds up a terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "request_reader.h"
#include "simulated_terminal.h"

namespace sim {

// What a request reader read, copied into the exchange's record; its error only where none is noted yet.
// A command's payload is moved, not copied: a kept upload can be large.
void RecordRequest(CommandRequest& request, Exchange& exchange);
void RecordRequest(const MessageRequest& request, Exchange& exchange);

// The line without its time stamp and without the line end: {"host":…,"port":…, …}.
std::string FormatExchange(const Exchange& exchange);

// The most lines waiting to be written; beyond them lines are dropped (and counted) rather than waited for.
inline constexpr std::size_t kMaxQueuedLogLines = 16384;

class ExchangeLog {
 public:
  explicit ExchangeLog(std::ostream* out);
  ~ExchangeLog();  // writes what is queued, then ends the writing thread
  ExchangeLog(const ExchangeLog&) = delete;
  ExchangeLog& operator=(const ExchangeLog&) = delete;

  // Formats {"time":"…Z", …FormatExchange…} and queues it; the writing thread writes it whole and flushes,
  // so readers see whole lines at once.
  void Write(const Exchange& exchange);
  // Waits until every line queued so far is written (or dropped); false when the deadline came first.
  bool WaitWritten(std::chrono::steady_clock::time_point deadline) const;
  std::uint64_t DroppedLines() const;

 private:
  void Run();

  std::ostream* const out_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::uint64_t queued_ = 0;   // lines accepted into the queue
  std::uint64_t written_ = 0;  // lines written
  std::uint64_t dropped_ = 0;
  bool ending_ = false;
  std::thread writer_;
};

}  // namespace sim
