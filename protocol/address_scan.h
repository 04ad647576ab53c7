// The scan of an address range for terminals: the verify exchange on every address, thousands in flight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "terminal_wait.h"

namespace protocol {

// The bound of one probe, connect and reply together, unless --probe-timeout says otherwise. On a LAN a
// terminal accepts within milliseconds and answers the verification at once; what can delay it is a lost
// or dropped SYN, which the system sends again after one second. 1.5 s leaves room for that one resend and
// the reply, and keeps a dropped address (most of any range) at half the exchange's own 3 s.
inline constexpr std::int32_t kDefaultProbeTimeoutMs = 1500;
inline constexpr std::int32_t kMaxProbeTimeoutMs = kTerminalWaitMs;

struct ScanProgress {
  std::uint64_t probed = 0;  // addresses whose first probe has ended
  std::uint64_t total = 0;
  std::size_t found = 0;
  std::size_t inFlight = 0;
  std::uint64_t secondProbed = 0;  // of the second pass: addresses whose second probe has ended,
  std::uint64_t secondTotal = 0;   // of those it probes again (0 while the first pass runs)
  double seconds = 0;
};

struct ScanSettings {
  std::uint16_t port = 0;                          // 0: the process-wide command port
  std::int32_t probeTimeoutMs = kDefaultProbeTimeoutMs;
  std::size_t inFlight = 0;                        // 0: as many as the open-file limit allows
  std::function<void(const ScanProgress&)> progress;  // about four times a second, and once at the end
  // Each terminal as it answers (host byte order), in the order they answer, on the scan's thread.
  std::function<void(std::uint32_t address)> found;
  // Asked before each probe starts; once it answers false no further probe starts, those in flight end,
  // and no second pass follows.
  std::function<bool()> mayContinue;
};

// How each address ended, after its last probe: found, refused, silent and unanswered add up to probed.
struct ScanFigures {
  std::vector<std::uint32_t> found;  // host byte order, ascending
  std::uint64_t probed = 0;      // addresses probed at least once; the rest were never reached (a stop)
  std::uint64_t refused = 0;     // something answered the connect with a reset: no terminal
  std::uint64_t silent = 0;      // nothing answered the connect within the bound, twice
  std::uint64_t unanswered = 0;  // connected, but no success status within the bound, twice
  std::uint64_t probedTwice = 0;  // silent or unanswered after the first probe, and so probed again
  bool stopped = false;  // mayContinue ended the scan before every probe it meant to make had started
  std::size_t inFlight = 0;      // the most probes in flight the scan allowed itself
  double seconds = 0;
};

// Probes count addresses from first (host byte order) with the verification under typeCode (NUL-terminated).
// An address that stays silent or connects without answering is probed once more, in a second pass after
// the first: on a lossy link a dropped SYN and its one resend, or a lost reply, must not hide a terminal.
// A refusal is final.
ScanFigures ScanAddresses(std::uint32_t first, std::uint64_t count, const char16_t* typeCode,
                          const ScanSettings& settings);

}  // namespace protocol
