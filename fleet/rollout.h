// Running one operation over many terminals safely: a canary group first, a halt after too many failures,
// a stop on request, and a wait until rebooted or upgraded terminals answer again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "operations.h"
#include "stop_request.h"
#include "target.h"
#include "target_result.h"
#include "terminal_ports.h"

struct RolloutPolicy {
  std::size_t jobs = 64;        // exchanges in flight
  std::size_t canary = 0;       // this many good targets first; any failure among them stops the run
  std::size_t haltAfter = 0;    // no new exchange starts once this many have failed (0: never)
  std::chrono::milliseconds waitBack{0};      // then verify the succeeded ones until they answer (0: no)
  std::chrono::milliseconds backDelay{0};     // before the first verification: the terminal is still going down
  std::chrono::milliseconds pollInterval{1000};
  // Every exchange ends by this total, however its bytes keep moving (0: DefaultExchangeTimeout).
  std::chrono::milliseconds exchangeTimeout{0};
  // The ports the job's terminals are reached on; empty: the process-wide ones (terminal_ports.h).
  std::optional<protocol::TerminalPorts> ports;
  const StopRequest* stop = nullptr;
  // Requested once the job's journal can no longer be written: as stop, nothing new starts (work that could
  // not be recorded is not done), but the targets not started are skipped for that reason.
  const StopRequest* journalFailed = nullptr;

  bool JournalFailed() const { return journalFailed != nullptr && journalFailed->Requested(); }
  // A stop by request or because the journal failed: nothing new starts either way.
  bool StopRequested() const { return (stop != nullptr && stop->Requested()) || JournalFailed(); }
};

// The cap on one exchange against a peer that trickles on purpose: 10 s, plus the payload at 32 KiB/s.
// Whether a terminal is alive is decided by the exchange's own waits, each of which ends it once nothing moved.
std::chrono::milliseconds DefaultExchangeTimeout(std::int64_t payloadBytes);

// Called from the worker threads, so they must be quick and thread-safe; none may throw.
struct RolloutEvents {
  // Before the exchange begins; it is not begun when journalFailed was requested meanwhile (its start could
  // not be recorded), and is then skipped for that reason.
  std::function<void(std::size_t index)> started;
  std::function<void(std::size_t index, std::int64_t sent, std::int64_t total)> transferred;  // uploads
  // After the exchange, with the target's row; not for targets refused, skipped or done earlier.
  std::function<void(std::size_t index, const TargetResult& result)> finished;
  // The wait for terminals to come back decided about one: Back (seconds: from the start of the wait) or
  // Missing. Not for terminals left unchecked by a stop.
  std::function<void(std::size_t index, BackStatus back, double seconds)> backChecked;
};

// The job's plan of one step (plan_engine.h). One result per target, in the targets' order. Bad targets are
// reported as refused and never contacted.
// earlier (empty, or one entry per target) holds results of a previous run of the same job: those targets
// are not sent the operation again and keep that result, marked as done earlier. With a wait-back, those
// whose return was not seen (missing, or never checked) are verified again in the wait.
std::vector<TargetResult> RunRollout(Operation operation, const std::vector<Target>& targets,
                                     const OperationInput& input, const RolloutPolicy& policy,
                                     const RolloutEvents& events = {},
                                     const std::vector<std::optional<TargetResult>>& earlier = {});

