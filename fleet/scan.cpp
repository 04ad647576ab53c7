// The sweep hands the range to the protocol's scan and shows its progress as one line that redraws itself.
#include "scan.h"

#include <fmt/format.h>

#include "address_scan.h"

using protocol::AddressRange;
using protocol::FormatIPv4;
using protocol::ScanAddresses;
using protocol::ScanFigures;
using protocol::ScanProgress;
using protocol::ScanSettings;

SweepResult SweepRange(const AddressRange& range, const std::string& typeCode, const SweepSettings& settings) {
  const std::u16string code(typeCode.begin(), typeCode.end());  // one digit, checked before
  ScanSettings scan;
  if (settings.probeTimeoutMs > 0) scan.probeTimeoutMs = settings.probeTimeoutMs;
  scan.inFlight = settings.inFlight;
  bool drawn = false;
  if (settings.found) {
    scan.found = [&](std::uint32_t address) { settings.found(FormatIPv4(address)); };
  }
  if (settings.stop != nullptr) {
    scan.mayContinue = [stop = settings.stop] { return !stop->Requested(); };
  }
  if (settings.progress != nullptr || settings.progressSeen) {
    scan.progress = [&](const ScanProgress& progress) {
      if (settings.progressSeen) settings.progressSeen(progress);
      if (settings.progress == nullptr) return;
      const double rate = progress.seconds > 0
                              ? static_cast<double>(progress.probed + progress.secondProbed) / progress.seconds
                              : 0;
      const std::string second = progress.secondTotal == 0 ? std::string()
                                                            : fmt::format(", {} of {} probed again",
                                                                          progress.secondProbed, progress.secondTotal);
      *settings.progress << fmt::format("\rscan: {} of {} addresses probed{}, {} found, {:.0f} probes/s   ",
                                        progress.probed, progress.total, second, progress.found, rate)
                         << std::flush;
      drawn = true;
    };
  }
  const ScanFigures figures = ScanAddresses(range.first, range.Count(), code.c_str(), scan);
  if (drawn) *settings.progress << '\n';
  SweepResult result;
  for (const std::uint32_t address : figures.found) result.found.push_back(FormatIPv4(address));
  result.addresses = range.Count();
  result.probed = figures.probed;
  result.refused = figures.refused;
  result.silent = figures.silent;
  result.unanswered = figures.unanswered;
  result.probedTwice = figures.probedTwice;
  result.interrupted = figures.stopped;
  result.inFlight = figures.inFlight;
  result.seconds = figures.seconds;
  return result;
}
