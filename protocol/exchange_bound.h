// The total bound of an exchange: an optional deadline, passed to what runs the exchange, on top of its own waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace protocol {

// With a deadline, every wait of the exchange is shortened to what is left of it, and the blocking connect
// of the door-open message becomes a bounded one. Without one (the dialog's buttons), the exchange keeps
// exactly its own waits.
struct ExchangeBound {
  std::optional<std::chrono::steady_clock::time_point> deadline;

  // A deadline total from now.
  static ExchangeBound Within(std::chrono::steady_clock::duration total);

  bool Reached() const;
  // The wait to use instead of waitMs: never longer than what is left, 0 once the deadline has passed.
  std::int32_t Limit(std::int32_t waitMs) const;
};

// The end of one exchange as its caller sees it: the result code, and whether the failure lay on this
// computer (no socket could be made), which the codes cannot tell apart from an unreachable terminal.
struct ExchangeResult {
  std::int32_t code = 0;
  bool localFailure = false;
};

}  // namespace protocol
