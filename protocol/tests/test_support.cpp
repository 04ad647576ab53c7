// Helpers shared by the protocol tests.
#include "test_support.h"

#include <cstdio>
#include <thread>

#include "platform/socket_layer.h"

#ifndef _WIN32
#include <dirent.h>
#endif

using protocol::DeviceTarget;

namespace test {

// Builds expected bytes and loopback targets for the protocol tests and measures what the process
// holds open. The byte builders return fresh vectors, so their results can be nested in Concat.
// OpenDescriptorCount gives the starting figure before a test's work, and DescriptorsBackTo polls
// the same count afterwards until it has come back down.
Bytes Hex(std::string_view text) {
  Bytes bytes;
  int high = -1;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else continue;
    // A negative high means no first digit is pending: "31" stores 3, then pushes 3 * 16 + 1 =
    // 0x31. Skipped characters leave it alone, so a blank may even split a byte.
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

Bytes Utf16Le(std::u16string_view text) {
  Bytes bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Zeros(std::size_t count) { return Bytes(count, 0); }

Bytes PatternBytes(std::size_t count) {
  Bytes bytes(count);
  std::uint32_t state = 0x2545F491u;
  for (std::size_t i = 0; i < count; ++i) {
    // The fixed seed and wrapping 32-bit arithmetic give the same bytes on each call, and a
    // shorter pattern is the start of a longer one. The top byte is taken because the low bits of
    // such a generator repeat soonest.
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

std::string ToHex(const Bytes& bytes, std::size_t limit) {
  std::string text;
  char piece[4];
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    std::snprintf(piece, sizeof piece, "%02x ", bytes[i]);
    text += piece;
  }
  if (bytes.size() > limit) text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

DeviceTarget LoopbackTarget(std::u16string_view typeCode, const char* ip) {
  DeviceTarget target;
  std::size_t i = 0;
  // Stops one short of the array, so longer text is cut and the last element is never written.
  for (; ip[i] != '\0' && i + 1 < sizeof target.ip; ++i) target.ip[i] = ip[i];
  for (std::size_t u = 0; u < typeCode.size() && u + 1 < sizeof target.typeCode / sizeof target.typeCode[0]; ++u) {
    target.typeCode[u] = typeCode[u];
  }
  return target;
}

std::uint16_t UnusedPort() {
  // Port 0 lets the system choose, so the number has to be read back before the listener closes.
  const net::SocketHandle listener = net::Listen(net::MakeIPv4(127, 0, 0, 1), 0, 1);
  const std::uint16_t port = net::LocalPort(listener);
  net::Close(listener);
  return port;
}

int OpenDescriptorCount() {
#ifdef _WIN32
  return -1;
#else
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  // The entries "." and ".." and the directory's own descriptor are counted too; only differences
  // between two counts mean anything.
  int count = 0;
  while (::readdir(dir) != nullptr) ++count;
  ::closedir(dir);
  return count;
#endif
}

bool DescriptorsBackTo(int before, int waitMs) {
  if (before < 0) return true;
  const Stopwatch watch;
  for (;;) {
    // Counting comes before the clock check, so even a wait of 0 looks once.
    if (OpenDescriptorCount() <= before) return true;
    if (watch.Seconds() * 1000 > waitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace test
