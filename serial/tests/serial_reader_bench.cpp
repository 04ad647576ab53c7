// Measures the card reader under Wine: CPU used while it waits on an idle port, and the time from the
// last byte of a word written to the last digit typed. A benchmark, not a test: it prints figures.
// Run it through run_serial_tests.sh --plain; set HALVANE_WINESERVER_PID to include the Wine server.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "serial_card_reader.h"
#include "test_ports.h"
#include "typing_window.h"

namespace {

constexpr DWORD kIdleSeconds = 10;
constexpr int kLatencySamples = 50;
constexpr DWORD kTypingWaitMs = 3000;

double FileTimeSeconds(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<double>(value.QuadPart) / 1e7;
}

// User plus kernel time of this process, in seconds.
double OwnCpuSeconds() {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return -1;
  return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

// utime + stime of a Linux process (the Wine server), read from /proc through drive Z:; -1 if unknown.
double LinuxProcessCpuSeconds(const char* pid) {
  if (pid == nullptr || *pid == '\0') return -1;
  const std::string path = std::string("Z:\\proc\\") + pid + "\\stat";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  char text[1024] = {};
  DWORD got = 0;
  ReadFile(file, text, sizeof text - 1, &got, nullptr);
  CloseHandle(file);
  // Fields 14 and 15 (utime, stime, in clock ticks of 1/100 s) follow the ") " that ends the name.
  const char* rest = std::strrchr(text, ')');
  if (rest == nullptr) return -1;
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return -1;
  return static_cast<double>(utime + stime) / 100.0;
}

struct CpuUse {
  double own = 0;
  double server = -1;
};

// CPU used over kIdleSeconds of wall time while this thread sleeps.
CpuUse MeasureIdle() {
  const char* serverPid = std::getenv("HALVANE_WINESERVER_PID");
  const double ownBefore = OwnCpuSeconds();
  const double serverBefore = LinuxProcessCpuSeconds(serverPid);
  Sleep(kIdleSeconds * 1000);
  CpuUse use;
  use.own = OwnCpuSeconds() - ownBefore;
  const double serverAfter = LinuxProcessCpuSeconds(serverPid);
  if (serverBefore >= 0 && serverAfter >= 0) use.server = serverAfter - serverBefore;
  return use;
}

void PrintIdle(const char* what, const CpuUse& use) {
  std::printf("%-34s process %6.3f s (%5.2f %% of one core)", what, use.own, 100.0 * use.own / kIdleSeconds);
  if (use.server >= 0) std::printf(", wineserver %6.2f s (%5.2f %%)", use.server, 100.0 * use.server / kIdleSeconds);
  std::printf("\n");
}

// Sanity check of the process clock: a busy second should read as about one second.
double BusySecond() {
  const double before = OwnCpuSeconds();
  const ULONGLONG end = GetTickCount64() + 1000;
  volatile unsigned long spin = 0;
  while (GetTickCount64() < end) ++spin;
  return OwnCpuSeconds() - before;
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

}  // namespace

int main() {
  PortFeed feed(kMainPort);
  TypingWindow window;
  if (!feed.IsOpen() || !window.IsReady()) {
    std::printf("COM%d is not mapped or the window has no focus; run through run_serial_tests.sh --plain\n",
                kMainPort);
    return 1;
  }
  std::printf("process clock over a busy second: %.3f s\n", BusySecond());

  SerialCardReader reader;
  if (!reader.OpenPort(kMainPort)) {
    std::printf("COM%d did not open\n", kMainPort);
    return 1;
  }
  PrintIdle("idle, port open, no reader:", MeasureIdle());
  if (!reader.StartReader()) {
    std::printf("the reader did not start\n");
    return 1;
  }
  PrintIdle("idle, port open, reader polling:", MeasureIdle());

  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> latenciesMs;
  const unsigned char word[] = {0xFF, 0xFF, 0xFF, 0xFF};  // ten digits, the longest number
  for (int sample = 0; sample < kLatencySamples; ++sample) {
    window.Clear();
    // Spread the writes over the reader's 5 ms pause.
    window.Pump(20 + static_cast<DWORD>(sample % 7));
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    if (!feed.Write(word) || !window.WaitForText(L"4294967295", kTypingWaitMs)) {
      std::printf("sample %d: the number was not typed within %lu ms\n", sample, kTypingWaitMs);
      return 1;
    }
    QueryPerformanceCounter(&end);
    latenciesMs.push_back(1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                          static_cast<double>(frequency.QuadPart));
  }
  std::printf("latency, 4th byte written to 10th digit in the edit, %d samples: min %.1f ms, median %.1f ms, "
              "p90 %.1f ms, max %.1f ms\n",
              kLatencySamples, Percentile(latenciesMs, 0), Percentile(latenciesMs, 0.5),
              Percentile(latenciesMs, 0.9), Percentile(latenciesMs, 1));
  return 0;
}
