// The deadline arithmetic of an exchange's total bound.
#include "exchange_bound.h"

#include <algorithm>

namespace protocol {

ExchangeBound ExchangeBound::Within(std::chrono::steady_clock::duration total) {
  return ExchangeBound{std::chrono::steady_clock::now() + total};
}

bool ExchangeBound::Reached() const { return deadline && std::chrono::steady_clock::now() >= *deadline; }

std::int32_t ExchangeBound::Limit(std::int32_t waitMs) const {
  if (!deadline) return waitMs;
  const auto left = *deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounded up, so that a wait of less than a millisecond is not cut to none before the deadline.
  const std::int64_t leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<std::int32_t>(std::min<std::int64_t>(waitMs, leftMs));
}

}  // namespace protocol
