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

// How the addresses ended (see protocol::ScanFigures): found, refused, silent, unreachable, unanswered and
// systemRefused add up to probed.
struct SweepResult {
  std::vector<std::string> found;  // in address order
  std::uint64_t addresses = 0;     // in the range
  std::uint64_t probed = 0;        // at least once; the rest were never reached (interrupted, or no route)
  std::uint64_t refused = 0;
  std::uint64_t silent = 0;
  std::uint64_t unreachable = 0;   // no one answered address resolution
  std::uint64_t unanswered = 0;    // connected without answering, twice
  std::uint64_t systemRefused = 0;  // this PC's system refused the probe, twice: nothing known of them
  std::uint64_t noRoute = 0;        // this PC has no route to them: never probed
  std::uint64_t neighbourOverflows = 0;  // packets the system dropped for want of a neighbour entry
  std::uint64_t onLink = 0;         // on the PC's own segments
  bool ownResolution = false;       // resolved by the scan itself, one request per address
  std::uint64_t resolutionRequests = 0;
  std::uint64_t probedTwice = 0;
  bool interrupted = false;        // the stop request ended the sweep before every probe had started
  std::size_t inFlight = 0;
  double seconds = 0;
  // Addresses that could not be probed truthfully: no route, refused by this PC's system, or silent while the
  // system dropped packets for want of neighbour entries. A scan with any is incomplete.
  std::uint64_t NotProbedTruly() const { return noRoute + systemRefused + (neighbourOverflows > 0 ? silent : 0); }
};

struct SweepSettings {
  std::int32_t probeTimeoutMs = 0;  // 0: the scan's default
  std::size_t inFlight = 0;         // 0: as many as the open-file limit allows
  std::int32_t arpRequestsPerSecond = 0;  // 0: the default (neighbour_pacer.h)
  bool ownAddressResolution = true;       // false: leave every address resolution to the system
  std::ostream* progress = nullptr;  // where the progress line goes; nothing when null
  // On the scan's thread: each terminal as it answers, and the figures a few times a second.
  std::function<void(const std::string& ip)> found;
  std::function<void(const protocol::ScanProgress& progress)> progressSeen;
  const StopRequest* stop = nullptr;  // once requested, no further probe starts (nor the second pass)
};

// Probes every address of the range with the given device-type code.
// The one-line summary of a finished sweep, in halvanectl's words, and its second line when it could not
// probe every address (empty when it could).
std::string SweepSummary(const std::string& rangeText, const SweepResult& sweep);
std::string SweepShortfall(const std::string& rangeText, const SweepResult& sweep);
SweepResult SweepRange(const protocol::AddressRange& range, const std::string& typeCode, const SweepSettings& settings);
