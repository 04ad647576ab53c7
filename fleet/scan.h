// The scan over an address range: every address gets CMD_VERIFY through the probe engine, those that answer
// are terminals; its progress on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "address_range.h"
#include "address_scan.h"
#include "stop_request.h"

// How the addresses ended (see protocol::ScanFigures): found, refused, silent and unanswered add up to probed.
struct SweepResult {
  std::vector<std::string> found;  // in address order
  std::uint64_t addresses = 0;     // in the range
  std::uint64_t probed = 0;        // at least once; addresses - probed were never reached (interrupted)
  std::uint64_t refused = 0;
  std::uint64_t silent = 0;
  std::uint64_t unanswered = 0;    // connected without answering, twice
  std::uint64_t probedTwice = 0;
  bool interrupted = false;        // the stop request ended the sweep before every probe had started
  std::size_t inFlight = 0;
  double seconds = 0;
};

struct SweepSettings {
  std::int32_t probeTimeoutMs = 0;  // 0: the scan's default
  std::size_t inFlight = 0;         // 0: as many as the open-file limit allows
  std::ostream* progress = nullptr;  // where the progress line goes; nothing when null
  // On the scan's thread: each terminal as it answers, and the figures a few times a second.
  std::function<void(const std::string& ip)> found;
  std::function<void(const protocol::ScanProgress& progress)> progressSeen;
  const StopRequest* stop = nullptr;  // once requested, no further probe starts (nor the second pass)
};

// Probes every address of the range with the given device-type code.
SweepResult SweepRange(const protocol::AddressRange& range, const std::string& typeCode, const SweepSettings& settings);
