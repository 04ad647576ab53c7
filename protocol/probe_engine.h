// Short command-port exchanges on one thread, alone or thousands at once: non-blocking connects, one wait over all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "command_header.h"
#include "exchange_bound.h"
#include "terminal_wait.h"
#include "result_codes.h"

namespace protocol {

// How long each exchange may take. The command channel's own rule is the terminal's wait for the connect
// and for each wait, and no total; a scan bounds the whole probe instead. totalMs is a total bound that each
// exchange of a run takes from its own start; a batch's bound is one deadline for all of them.
struct ExchangeTiming {
  std::int32_t connectMs = kTerminalWaitMs;  // the connect
  std::int32_t waitMs = kTerminalWaitMs;     // each wait for the next bytes; it starts afresh whenever bytes move
  std::int32_t totalMs = 0;       // the whole exchange from the start of its connect; 0: no such bound
};

// The shape of one kind of short exchange: the header and payload go out, then a reply of replySize bytes.
struct ExchangeShape {
  std::int32_t pauseBeforeReplyMs = 0;  // a pause after the last byte went out, before the reply is read
  std::int32_t replySize = kStatusWordSize;
  bool replyIsStatusWord = true;  // success only for status word 1; otherwise any full reply is success
  // Codes when sending failed within the header or within the payload behind it.
  std::int32_t headerNotSent = kResultExchangeFailed;
  std::int32_t payloadNotSent = kResultExchangeFailed;
};

inline constexpr std::size_t kMaxReplySize = 16;
// Progress more often than this would keep the run's one thread busy with reports instead of sockets.
inline constexpr std::int32_t kShortestProgressMs = 20;

// How one exchange's connect ended: a scan tells a terminal from an address that refused, from one that
// stayed silent, and both from what this PC's own system refused to send.
enum class ConnectFate {
  NotTried,     // ended before any connect (a bad address or type code)
  Established,  // connected; the code tells how the exchange went
  Refused,      // the far end reset the connect: something is there, no terminal
  Silent,       // no answer before the bound: nothing is there, or the SYN was dropped on the way
  Unreachable,  // no one answered the system's address resolution on the PC's own segment, or a router
                // said the host cannot be reached
  NoRoute,      // this PC has no route to the address: nothing was sent
  NoResources,  // this PC had no socket, buffer or port to spare: nothing was sent, nothing is known
  Failed,       // any other error of the connect
};

// True for the fates where this PC's own system, not the wire, decided: the terminal is not to blame.
inline bool RefusedByThisPC(ConnectFate fate) { return fate == ConnectFate::NoRoute || fate == ConnectFate::NoResources; }

struct ExchangeOutcome {
  std::int32_t code = kResultNoConnection;  // the result code of the one-terminal function
  ConnectFate fate = ConnectFate::NotTried;
  std::array<std::uint8_t, kMaxReplySize> reply{};  // the reply's bytes, replySize of them after success
  bool localFailure = false;  // no connect: this computer's system refused it (RefusedByThisPC) or no socket could be watched
};

struct EngineProgress {
  std::size_t total = 0;
  std::size_t finished = 0;
  std::size_t succeeded = 0;
  std::size_t inFlight = 0;
  double seconds = 0;
};

// One run of count exchanges of one shape. Exchange i asks prepare(i, address) before it starts: kResultOk
// with the address (network order) to connect to, or any other code to end it with that code, unsent.
// Once connected, compose(i, bytes) fills the bytes to send (header then payload); finished(i, outcome)
// reports each end, in the order they end. Exchanges start in order of i.
struct ExchangeBatch {
  std::size_t count = 0;
  std::uint16_t port = 0;
  ExchangeShape shape;
  ExchangeTiming timing;
  ExchangeBound bound;  // a deadline that ends every exchange still running, on top of timing
  // Most exchanges in flight at once; 0: as many as the open-file limit and the wait allow. Connects to the
  // PC's own segments are paced besides (neighbour_pacer.h).
  std::size_t inFlight = 0;
  std::function<std::int32_t(std::size_t, std::uint32_t&)> prepare;
  std::function<void(std::size_t, std::vector<std::uint8_t>&)> compose;
  std::function<void(std::size_t, const ExchangeOutcome&)> finished;
  // Asked before each start; once it answers false no further exchange starts (a halted roll-out).
  std::function<bool()> mayStart;
  // Called about every progressMs (at least kShortestProgressMs) while the run lasts, and once at its end.
  std::function<void(const EngineProgress&)> progress;
  std::int32_t progressMs = 250;
};

struct EngineFigures {
  std::size_t started = 0;    // exchanges 0 … started-1 ran; the rest never started
  std::size_t inFlightCap = 0;  // the most in flight that the run allowed itself
  std::size_t waits = 0;        // how often the run waited on its sockets: a run that sleeps wakes seldom
  std::size_t pacedStarts = 0;  // how often a start waited for the system to have room for a new neighbour
  double seconds = 0;
};

// The most exchanges in flight that this process may hold: the open-file limit (raised to its hard value)
// less a reserve for the rest of the process; a fixed few thousand where there is no such limit.
std::size_t MaxExchangesInFlight();

// Runs the batch to its end; every socket is closed on every path, also when a callback throws.
EngineFigures RunExchanges(const ExchangeBatch& batch);

}  // namespace protocol
