// One operation's exchanges with a set of terminals, a bounded number in flight: the unit every plan's step
// runs as. Short command-port exchanges run on the probe engine, uploads and message-port ones on a pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "operations.h"
#include "rollout.h"
#include "target.h"
#include "target_result.h"

// Called from the worker threads, so they must be quick and thread-safe; none may throw.
struct PhaseEvents {
  // Before the exchange begins; it is not begun when the policy's journalFailed was requested meanwhile
  // (its start could not be recorded), and is then skipped for that reason.
  std::function<void(std::size_t k)> started;
  std::function<void(std::size_t k, std::int64_t sent, std::int64_t total)> transferred;  // uploads
  std::function<void(std::size_t k, const TargetResult& result)> finished;               // after the exchange
};

// One result per target, in their order; every target must be good (checked, not refused). No exchange
// starts once a stop or a journal failure is requested, or once failureBudget exchanges have failed
// (0: no limit); the targets not started are skipped for the first of those that applies (HaltedAfter with
// failureBudget as the count).
std::vector<TargetResult> RunPhase(Operation operation, const std::vector<Target>& targets,
                                   const OperationInput& input, const RolloutPolicy& policy,
                                   std::size_t failureBudget, const PhaseEvents& events = {});

// Marks a result skipped for why, now.
void MarkSkipped(TargetResult& result, SkipReason why, std::size_t haltedAfter = 0);
