// Upload benchmark: UpgradeSoftware against a plain blocking socket sender, both into the same
// simulated terminal process, with the uploading process's peak memory beside the image size.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "command_catalogue.h"
#include "crc32.h"
#include "peak_memory.h"
#include "plain_sender.h"
#include "result_codes.h"
#include "sim_process.h"
#include "terminal_ports.h"

using protocol::Crc32;
using protocol::DeviceTarget;
using protocol::kResultOk;
using protocol::SetTerminalPorts;
using protocol::UpgradeSoftware;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

struct Settings {
  std::string simProgram = HALVANE_SIM_PROGRAM;
  std::size_t imageMiB = 256;
  int runs = 5;
  std::size_t chunkKiB = 4096;  // the plain sender's send() size
};

// Options come as pairs of name and value; an unknown name or one without its value gives false.
// Text that is no number becomes 0, which the check at the end refuses.
bool ParseSettings(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (name == "--sim") settings.simProgram = value;
    else if (name == "--mib") settings.imageMiB = std::strtoul(value, nullptr, 10);
    else if (name == "--runs") settings.runs = std::atoi(value);
    else if (name == "--chunk-kib") settings.chunkKiB = std::strtoul(value, nullptr, 10);
    else return false;
  }
  // Below 2048 MiB the byte count fits the std::int32_t that UpgradeSoftware is given: 2047 MiB is
  // 2146435072 bytes, while 2048 MiB would be one more than the type can hold.
  return settings.imageMiB > 0 && settings.imageMiB < 2048 && settings.runs > 0 && settings.chunkKiB > 0;
}

// Every byte differs from its neighbours, so a lost or repeated piece changes the checksum.
std::unique_ptr<std::uint8_t[]> MakeImage(std::size_t count) {
  // new[] without an initialiser leaves the bytes unset, which saves clearing memory that the loop
  // then fills completely.
  std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[count]);
  // The xorshift steps below would turn a zero state into zero for ever, so it starts from another
  // value; being fixed, it gives the same image in each run.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < count; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    image[i] = static_cast<std::uint8_t>(state);
  }
  return image;
}

// User and system time of this process over all its threads. Time the kernel spends inside send()
// is counted; the child's time is not.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Measurement {
  double mibPerSecond = 0;
  double cpuMsPerMiB = 0;  // the uploading process's own CPU time: less sensitive to a busy machine
};

// Times one upload by the wall clock and by this process's CPU time, and passes its success out
// through ok, since the figures are returned either way. For example, 256 MiB in 0.5 s is 512
// MiB/s, and 128 ms of CPU time for it is 0.5 ms per MiB.
template <typename Upload>
Measurement Measure(std::size_t count, Upload upload, bool& ok) {
  const double cpuStart = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  ok = upload();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double mib = static_cast<double>(count) / kMiB;
  return {mib / seconds, (CpuSeconds() - cpuStart) * 1000 / mib};
}

// Sorts its own copy, so the caller's values stay in run order. Five values give the third, four
// the mean of the second and third. The list must not be empty; ParseSettings sees to that by
// asking for at least one run.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Upload lines of the terminal's log that carry the whole image with the right checksum.
int CountIntactUploads(const std::string& logPath, std::size_t count, std::uint32_t crc) {
  char expectedCrc[32];
  // The log is searched as plain text, so the digits must match its form: 0xAB is looked for as
  // 0x000000AB.
  std::snprintf(expectedCrc, sizeof expectedCrc, "\"crc32\":\"0x%08X\"", crc);
  // The comma at the end keeps 1048576 from matching the front of a longer number such as
  // 10485760.
  const std::string expectedBytes = "\"payloadBytes\":" + std::to_string(count) + ",";
  std::ifstream log(logPath);
  std::string line;
  int intact = 0;
  while (std::getline(log, line)) {
    if (line.find("CMD_UPGRADE_SOFTWARE") != std::string::npos && line.find(expectedBytes) != std::string::npos &&
        line.find(expectedCrc) != std::string::npos && line.find("\"complete\":true") != std::string::npos) {
      ++intact;
    }
  }
  return intact;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseSettings(argc, argv, settings)) {
    std::fprintf(stderr, "usage: upgrade_throughput [--sim PATH] [--mib 256] [--runs 5] [--chunk-kib 4096]\n");
    return 2;
  }
  const std::size_t count = settings.imageMiB * 1024 * 1024;
  const std::unique_ptr<std::uint8_t[]> image = MakeImage(count);
  const std::uint32_t crc = Crc32(image.get(), count);

  char logPath[] = "/tmp/upgrade_throughput_log_XXXXXX";
  // mkstemp creates the file and writes the chosen name over the X characters, so logPath has to
  // be a writable array. Only the name is used afterwards.
  const int logFile = ::mkstemp(logPath);
  if (logFile < 0) return 1;
  ::close(logFile);

  SimProcess terminal(settings.simProgram, logPath, true);
  if (!terminal.Ready()) {
    std::fprintf(stderr, "upgrade_throughput: %s\n", terminal.Error().c_str());
    ::unlink(logPath);
    return 1;
  }
  // UpgradeSoftware is given no port, so the ports the child picked must be set before its first
  // call.
  SetTerminalPorts({terminal.CommandPort(), terminal.MessagePort()});
  DeviceTarget target;
  std::strcpy(target.ip, "127.0.0.1");
  target.typeCode[0] = u'2';

  // From here on the peak measures what the uploads add to the image already in memory.
  const bool peakReset = ResetOwnPeakResident();
  // Read after the reset, this is the image and whatever else is resident; where the reset failed
  // it is the earlier peak, and the report says so.
  const long long residentBefore = ReadOwnPeakResidentBytes();

  // One untimed upload of the whole image each first: whichever sender goes first pays several times
  // the later CPU time for it (first-touch costs of the process and the kernel), so it would skew run 1.
  bool allOk = UpgradeSoftware(target, image.get(), static_cast<std::int32_t>(count)) == kResultOk &&
               PlainUpload(terminal.CommandPort(), image.get(), count, settings.chunkKiB * 1024);

  std::vector<Measurement> core, plain;
  for (int run = 0; run < settings.runs; ++run) {
    bool ok = false;
    const auto viaCore = [&] {
      // ok is set by the time push_back returns, so the line after it reads this run's outcome.
      // One failed upload keeps allOk false, but the remaining runs are still made.
      core.push_back(Measure(count, [&] {
        return UpgradeSoftware(target, image.get(), static_cast<std::int32_t>(count)) == kResultOk;
      }, ok));
      allOk = allOk && ok;
    };
    const auto viaPlain = [&] {
      plain.push_back(Measure(count, [&] {
        return PlainUpload(terminal.CommandPort(), image.get(), count, settings.chunkKiB * 1024);
      }, ok));
      allOk = allOk && ok;
    };
    // Alternate which goes first, so neither always meets a warmer or colder terminal.
    if (run % 2 == 0) {
      viaCore();
      viaPlain();
    } else {
      viaPlain();
      viaCore();
    }
  }
  // Taken before the log is read and the results are printed, so their memory does not count as
  // the uploads'.
  const long long peak = ReadOwnPeakResidentBytes();
  // Must come before Stop, after which there is no process to ask and the answer would be 0.
  const long long terminalPeak = terminal.PeakResidentBytes();
  terminal.Stop();
  // With 5 runs a complete log has 12 intact uploads, 2 of them warm-ups, which leaves the 10 that
  // the exit status asks for. Counting waits until the child has ended.
  const int intact = CountIntactUploads(logPath, count, crc) - 2;  // less the two warm-up uploads
  ::unlink(logPath);

  std::printf("Upload of a %zu MiB image to halvane-sim (own process, --discard-uploads) on 127.0.0.1, %d runs each\n\n",
              settings.imageMiB, settings.runs);
  std::printf("| run | UpgradeSoftware MiB/s | CPU ms/MiB | plain send() MiB/s (%zu KiB chunks) | CPU ms/MiB |\n"
              "|---|---|---|---|---|\n",
              settings.chunkKiB);
  for (std::size_t run = 0; run < core.size(); ++run) {
    std::printf("| %zu | %.0f | %.2f | %.0f | %.2f |\n", run + 1, core[run].mibPerSecond, core[run].cpuMsPerMiB,
                plain[run].mibPerSecond, plain[run].cpuMsPerMiB);
  }
  const auto speeds = [](const std::vector<Measurement>& all) {
    std::vector<double> values;
    for (const Measurement& m : all) values.push_back(m.mibPerSecond);
    return values;
  };
  const auto costs = [](const std::vector<Measurement>& all) {
    std::vector<double> values;
    for (const Measurement& m : all) values.push_back(m.cpuMsPerMiB);
    return values;
  };
  const double coreMedian = Median(speeds(core));
  const double plainMedian = Median(speeds(plain));
  std::printf("| median | %.0f | %.2f | %.0f | %.2f |\n\n", coreMedian, Median(costs(core)), plainMedian,
              Median(costs(plain)));
  std::printf("ratio UpgradeSoftware / plain (median MiB/s): %.2f (goal >= 0.80)\n", coreMedian / plainMedian);
  std::printf("peak RSS of the uploading process: %.1f MiB = %.3f x the image (%.1f MiB before the uploads%s)\n",
              static_cast<double>(peak) / kMiB, static_cast<double>(peak) / static_cast<double>(count),
              static_cast<double>(residentBefore) / kMiB, peakReset ? ", peak reset there" : ", peak not resettable");
  std::printf("peak RSS of halvane-sim: %.1f MiB\n", static_cast<double>(terminalPeak) / kMiB);
  std::ifstream loadFile("/proc/loadavg");
  std::string load;
  std::getline(loadFile, load);
  // Cuts the line at its third space: "0.10 0.20 0.30 1/234 567" leaves "0.10 0.20 0.30".
  std::printf("load average at the end (1, 5, 15 min): %s\n", load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1)).c_str());
  std::printf("timed uploads seen whole with the right CRC-32 by the terminal: %d of %d\n", intact, 2 * settings.runs);
  // Success needs both ends to agree: the senders saw no failure, and the terminal logged the
  // expected number of whole images.
  return allOk && intact == 2 * settings.runs ? 0 : 1;
}
