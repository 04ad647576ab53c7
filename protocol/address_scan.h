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
  // Address-resolution requests a second on the PC's own segments (neighbour_pacer.h); 0: the default.
  std::int32_t arpRequestsPerSecond = 0;
  // Where the process may send address-resolution requests itself (a packet socket), it does so: one request
  // per address, and connects only to those that answered. false leaves every resolution to the system.
  bool ownAddressResolution = true;
  std::int32_t probeTimeoutMs = kDefaultProbeTimeoutMs;
  std::size_t inFlight = 0;                        // 0: as many as the open-file limit allows
  std::function<void(const ScanProgress&)> progress;  // about four times a second, and once at the end
  // Each terminal as it answers (host byte order), in the order they answer, on the scan's thread.
  std::function<void(std::uint32_t address)> found;
  // Asked before each probe starts; once it answers false no further probe starts, those in flight end,
  // and no second pass follows.
  std::function<bool()> mayContinue;
};

// How each address ended, after its last probe: found, refused, silent, unreachable, unanswered and the
// ones this PC's system refused add up to probed; noRoute were never probed.
struct ScanFigures {
  std::vector<std::uint32_t> found;  // host byte order, ascending
  std::uint64_t probed = 0;      // addresses probed at least once; the rest were never reached (a stop, no route)
  std::uint64_t refused = 0;     // something answered the connect with a reset: no terminal
  std::uint64_t silent = 0;      // nothing answered the connect within the bound, twice
  std::uint64_t unreachable = 0;  // no one answered address resolution on the PC's own segment (or a router
                                  // said the host is unreachable): nothing is there
  std::uint64_t unanswered = 0;  // connected, but no success status within the bound, twice
  // Refused by this PC's own system, twice: nothing was sent, so nothing is known of these addresses.
  std::uint64_t systemRefused = 0;
  std::uint64_t noRoute = 0;     // this PC has no route to them: not probed at all
  std::uint64_t probedTwice = 0;  // silent, unanswered or refused by the system after the first probe
  bool stopped = false;  // mayContinue ended the scan before every probe it meant to make had started
  std::size_t inFlight = 0;      // the most probes in flight the scan allowed itself
  std::uint64_t onLink = 0;      // addresses on the PC's own segments (resolved before any connect)
  bool ownResolution = false;    // the scan resolved them itself, one request each
  std::uint64_t resolutionRequests = 0;  // requests it sent itself
  std::size_t pacedStarts = 0;   // starts that waited for room in the system's neighbour table
  // How often the system dropped a packet for want of a neighbour entry during the scan, where it says:
  // silent addresses may then hide terminals.
  std::uint64_t neighbourOverflows = 0;
  double seconds = 0;
};

// Probes count addresses from first (host byte order) with the verification under typeCode (NUL-terminated).
// An address that stays silent, connects without answering, or that this PC's system refused is probed once
// more, in a second pass after the first: on a lossy link a dropped SYN and its one resend, or a lost reply,
// must not hide a terminal. A refusal by the far end is final, and so is an address no one resolved (the
// system asked for it several times already). Addresses with no route are not probed. Connects to the
// PC's own segments are paced to what the system can resolve (neighbour_pacer.h).
ScanFigures ScanAddresses(std::uint32_t first, std::uint64_t count, const char16_t* typeCode,
                          const ScanSettings& settings);

}  // namespace protocol
