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

struct SweepResult {
  std::vector<std::string> found;  // in address order
  std::uint64_t probed = 0;
  std::uint64_t refused = 0;
  std::uint64_t silent = 0;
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
  const StopRequest* stop = nullptr;  // once requested, no further address is probed
};

// Probes every address of the range with the given device-type code.
SweepResult SweepRange(const protocol::AddressRange& range, const std::string& typeCode, const SweepSettings& settings);
