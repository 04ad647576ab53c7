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

// Runs one scan from start to end: the settings become callbacks, the figures become the result.
// The callbacks hold references to this call's locals and to settings, so they must not be used
// after it returns.
SweepResult SweepRange(const AddressRange& range, const std::string& typeCode, const SweepSettings& settings) {
  // Widened character by character, which is right only for ASCII. The string must outlive the
  // scan, which is given a pointer into it.
  const std::u16string code(typeCode.begin(), typeCode.end());  // one digit, checked before
  ScanSettings scan;
  // Only a positive timeout replaces the scan's default; the settings below are passed on as they
  // are, zeros included.
  if (settings.probeTimeoutMs > 0) scan.probeTimeoutMs = settings.probeTimeoutMs;
  scan.inFlight = settings.inFlight;
  scan.arpRequestsPerSecond = settings.arpRequestsPerSecond;
  scan.ownAddressResolution = settings.ownAddressResolution;
  bool drawn = false;
  if (settings.found) {
    scan.found = [&](std::uint32_t address) { settings.found(FormatIPv4(address)); };
  }
  if (settings.stop != nullptr) {
    // The sense is inverted: the scan asks whether it may go on, the request says whether to stop.
    scan.mayContinue = [stop = settings.stop] { return !stop->Requested(); };
  }
  if (settings.progress != nullptr || settings.progressSeen) {
    scan.progress = [&](const ScanProgress& progress) {
      // Called before the stream is tested, so a caller without a progress line still gets the
      // figures.
      if (settings.progressSeen) settings.progressSeen(progress);
      if (settings.progress == nullptr) return;
      // Both passes count as work done: 900 first and 100 second probes in 2 s give 500 probes/s.
      // The test avoids dividing by zero when no time has passed.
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
  // Ends the redrawn line so that later output starts on its own. drawn is set only after the null
  // test in the callback, so the stream exists here.
  if (drawn) *settings.progress << '\n';
  SweepResult result;
  for (const std::uint32_t address : figures.found) result.found.push_back(FormatIPv4(address));
  // Taken from the range, not from the scan's figures, so that a sweep cut short still shows how
  // many addresses it was meant to cover.
  result.addresses = range.Count();
  result.probed = figures.probed;
  result.refused = figures.refused;
  result.silent = figures.silent;
  result.unanswered = figures.unanswered;
  result.unreachable = figures.unreachable;
  result.systemRefused = figures.systemRefused;
  result.noRoute = figures.noRoute;
  result.neighbourOverflows = figures.neighbourOverflows;
  result.onLink = figures.onLink;
  result.ownResolution = figures.ownResolution;
  result.resolutionRequests = figures.resolutionRequests;
  result.probedTwice = figures.probedTwice;
  result.interrupted = figures.stopped;
  result.inFlight = figures.inFlight;
  result.seconds = figures.seconds;
  return result;
}

std::string SweepSummary(const std::string& rangeText, const SweepResult& sweep) {
  // The parenthesis opened here is closed by the append that ends with the number in flight, so
  // the parts between must keep their order and trailing commas.
  std::string text = fmt::format("scan {}: {} of {} addresses answered in {:.2f} s ({} refused, {} silent, ", rangeText,
                                 sweep.found.size(), sweep.probed, sweep.seconds, sweep.refused, sweep.silent);
  if (sweep.onLink > 0) text += fmt::format("{} without an answer to address resolution, ", sweep.unreachable);
  text += fmt::format("{} connected without answer, {} refused by this computer, {} in flight)", sweep.unanswered,
                      sweep.systemRefused, sweep.inFlight);
  if (sweep.ownResolution) {
    text += fmt::format("; {} addresses on this computer's own segment, resolved by the scan itself ({} requests)",
                        sweep.onLink, sweep.resolutionRequests);
  } else if (sweep.onLink > 0) {
    text += fmt::format("; {} addresses on this computer's own segment, resolved by the system", sweep.onLink);
  }
  return text;
}

std::string SweepShortfall(const std::string& rangeText, const SweepResult& sweep) {
  std::string why;
  // The separator goes in front of every part but the first, so each reason can be left out
  // independently.
  auto add = [&why](const std::string& part) { why += (why.empty() ? "" : "; ") + part; };
  if (sweep.noRoute > 0) add(fmt::format("{} with no route from this computer", sweep.noRoute));
  if (sweep.systemRefused > 0) {
    add(fmt::format("{} refused by this computer's system twice (no socket, buffer or port to spare)", sweep.systemRefused));
  }
  // Only a silent address can hide a terminal behind a dropped packet: with none, every address was told truly.
  if (sweep.neighbourOverflows > 0 && sweep.silent > 0) {
    add(fmt::format("the system dropped {} packets for want of neighbour entries, so the {} silent addresses may hide "
                    "terminals",
                    sweep.neighbourOverflows, sweep.silent));
  }
  // The conditions above mirror the terms of NotProbedTruly, so no reason means a count of 0. With
  // 2 addresses without route, 1 refused by the system and 5 silent, the count is 8 if packets
  // were dropped, otherwise 3.
  if (why.empty()) return std::string();
  return fmt::format("scan {}: {} of {} addresses could not be probed truly: {}", rangeText, sweep.NotProbedTruly(),
                     sweep.addresses, why);
}
