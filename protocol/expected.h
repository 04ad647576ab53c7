// Expected<T>: a value, or the one-line message saying why there is none. The one way the tool's own code
// (cli/, fleet/, sim/) reports a failure; the protocol's exchanges keep their integer result codes.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace protocol {

// Why something failed, in words for the user; converts to any Expected<T>.
struct Failure {
  std::string message;
};

template <typename T>
class Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}  // NOLINT: implicit, so that `return value;` reads plainly
  Expected(Failure failure) : error_(std::move(failure.message)) {}  // NOLINT: likewise `return Failure{…};`

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Only when ok(); value() throws std::bad_optional_access otherwise, so a misuse cannot pass unseen.
  const T& value() const& { return value_.value(); }
  T& value() & { return value_.value(); }
  T&& value() && { return std::move(value_.value()); }
  const T& operator*() const& { return value_.value(); }
  T& operator*() & { return value_.value(); }
  const T* operator->() const { return &value_.value(); }
  T* operator->() { return &value_.value(); }
  // Empty when ok().
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

// Success with no value to hand back.
template <>
class Expected<void> {
 public:
  Expected() = default;
  Expected(Failure failure) : ok_(false), error_(std::move(failure.message)) {}  // NOLINT: as above

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  bool ok_ = true;
  std::string error_;
};

}  // namespace protocol
