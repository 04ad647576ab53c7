// The thread's current deadline, kept in a thread-local pointer so that nested deadlines restore the outer one.
#include "exchange_deadline.h"

#include <algorithm>

namespace protocol {

namespace {

thread_local ExchangeDeadline* current = nullptr;

}  // namespace

ExchangeDeadline::ExchangeDeadline(std::chrono::steady_clock::duration total)
    : end_(std::chrono::steady_clock::now() + total), outer_(current) {
  current = this;
}

ExchangeDeadline::~ExchangeDeadline() { current = outer_; }

std::int32_t ExchangeDeadline::BoundWait(std::int32_t timeoutMs) {
  if (current == nullptr) return timeoutMs;
  const auto left = current->end_ - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounded up, so that a wait of less than a millisecond is not cut to none before the deadline.
  const std::int64_t leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<std::int32_t>(std::min<std::int64_t>(timeoutMs, leftMs));
}

bool ExchangeDeadline::Active() { return current != nullptr; }

void ExchangeDeadline::NoteLocalFailure() {
  if (current != nullptr) current->localFailure_ = true;
}

}  // namespace protocol
