// Small helpers shared by the protocol tests: expected bytes, loopback targets, clocks and open-descriptor counts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device_target.h"

namespace test {

using Bytes = std::vector<std::uint8_t>;

// "31 00 0a" -> {0x31, 0x00, 0x0a}; blanks between bytes are optional.
Bytes Hex(std::string_view text);
Bytes Utf16Le(std::u16string_view text);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Zeros(std::size_t count);
// A pattern that differs at every piece boundary, so a lost, doubled or reordered piece shows.
Bytes PatternBytes(std::size_t count);
// Printable form for failure messages.
std::string ToHex(const Bytes& bytes, std::size_t limit = 96);

// A target on loopback; the tests never talk to any other address.
protocol::DeviceTarget LoopbackTarget(std::u16string_view typeCode = u"2", const char* ip = "127.0.0.1");

// A loopback port on which nothing listens (bound, read and released again).
std::uint16_t UnusedPort();

// Descriptors open in this process; -1 where the platform cannot tell (Windows).
int OpenDescriptorCount();
// True once the process holds no more descriptors than `before` (a far end may still be closing its
// side, so this waits, bounded); always true where descriptors cannot be counted.
bool DescriptorsBackTo(int before, int waitMs = 2000);

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// A one-shot signal between a test and a peer thread; every wait on it is bounded.
class Signal {
 public:
  void Raise() {
    std::lock_guard<std::mutex> lock(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  bool WaitFor(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

// Whether the Winsock rules apply: a refused non-blocking connect ends only by its time-out there.
constexpr bool kWinsock =
#ifdef _WIN32
    true;
#else
    false;
#endif

}  // namespace test
