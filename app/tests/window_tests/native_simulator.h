// A halvane-sim of the native build, started from the test program as a Unix process under Wine: its
// sockets then cost the Wine server nothing, as real terminals on the network would.
#pragma once

#include <windows.h>

#include <string>

class NativeSimulator {
 public:
  NativeSimulator() = default;
  ~NativeSimulator() { Stop(); }
  NativeSimulator(const NativeSimulator&) = delete;
  NativeSimulator& operator=(const NativeSimulator&) = delete;

  // The program named by HALVANE_NATIVE_SIM (a Unix path) serving `hosts` with the extra options; waits
  // (bounded) until the first host accepts on the command port. Empty when serving, else why not.
  std::string Start(const std::string& hosts, const std::string& firstHost, const std::string& options);
  // Closes its standard input, on which the wrapper ends it; it also ends when this program does.
  void Stop();

 private:
  HANDLE input_ = nullptr;  // the write end of the wrapper's standard input
};
