// The COM ports the test runner maps to pseudo-terminal pairs, and the writer end of each pair.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// COM ports the runner links to pseudo terminals; kMissingPort is linked to nothing.
constexpr int kMainPort = 3;
constexpr int kFirstPort = 1;
constexpr int kLastPort = 10;
constexpr int kMissingPort = 9;

// The Linux path of the pseudo terminal behind COMn (the end the reader opens), from the runner's
// HALVANE_COM<n>_PTY; empty when the runner did not map that port.
std::string PortPtyPath(int portNumber);

// The other end of COMn's pair: bytes written here arrive on COMn.
class PortFeed {
 public:
  explicit PortFeed(int portNumber);
  ~PortFeed();
  PortFeed(const PortFeed&) = delete;
  PortFeed& operator=(const PortFeed&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Write(const unsigned char* bytes, std::size_t count);
  template <std::size_t N>
  bool Write(const unsigned char (&bytes)[N]) {
    return Write(bytes, N);
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Answers of pty_probe.sh (a Linux program, run from inside Wine) about the pseudo terminal behind COMn.
// What `stty -a` reports for it; empty when no answer came within a few seconds.
std::string PtyLineSettings(int portNumber);
// How many open descriptors of any process point at it; -1 when no answer came.
int PtyOpenerCount(int portNumber);
