// A total deadline for the exchanges a thread runs, on top of the per-wait time-outs of each exchange.
#pragma once

#include <chrono>
#include <cstdint>

namespace protocol {

// While an ExchangeDeadline lives, every exchange started on its thread ends by that deadline: each wait
// is shortened to what is left of it, and a blocking connect (the door-open message's) is made a bounded
// one. It also records a failure on this side (no socket could be made), which the result codes cannot
// tell apart from an unreachable terminal. Without one, the exchanges keep exactly their own waits: the
// dialog's buttons never set one. The deadline belongs to the thread, so the protocol functions keep their
// signatures.
class ExchangeDeadline {
 public:
  explicit ExchangeDeadline(std::chrono::steady_clock::duration total);
  ~ExchangeDeadline();
  ExchangeDeadline(const ExchangeDeadline&) = delete;
  ExchangeDeadline& operator=(const ExchangeDeadline&) = delete;

  bool Reached() const { return std::chrono::steady_clock::now() >= end_; }
  bool LocalFailure() const { return localFailure_; }

  // For the transfer primitives: the wait to use instead of timeoutMs (0 once the deadline has passed).
  static std::int32_t BoundWait(std::int32_t timeoutMs);
  // True when a deadline is set on this thread.
  static bool Active();
  static void NoteLocalFailure();

 private:
  std::chrono::steady_clock::time_point end_;
  bool localFailure_ = false;
  ExchangeDeadline* outer_;
};

}  // namespace protocol
