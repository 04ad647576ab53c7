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
  // A phase of lists: each exchange of target k's list (item: its position), before the next one begins.
  std::function<void(std::size_t k, std::size_t item, const TargetResult& result)> exchanged;
};

// A phase of many exchanges per terminal: how many target k has, and the input of each, made as it is sent
// (a building's cards are never all copied into inputs at once).
struct InputLists {
  std::function<std::size_t(std::size_t k)> count;
  std::function<OperationInput(std::size_t k, std::size_t item)> input;
};

// One result per target, in their order; every target must be good (checked, not refused). No exchange
// starts once a stop or a journal failure is requested, or once failureBudget exchanges have failed
// (0: no limit); the targets not started are skipped for the first of those that applies (HaltedAfter with
// failureBudget as the count).
std::vector<TargetResult> RunPhase(Operation operation, const std::vector<Target>& targets,
                                   const OperationInput& input, const RolloutPolicy& policy,
                                   std::size_t failureBudget, const PhaseEvents& events = {});

// The same with a list of exchanges per target (cards): each target's list is sent in order, one exchange at
// a time, on the pool, many targets at once. Its result is Failed only when the terminal stopped answering:
// no connection, or kListGiveUpAfter failed exchanges in a row (the rest of its list is not sent); an exchange
// it answered without success is that item's own outcome, told by events.exchanged, and the list goes on. A
// stop ends a list between two exchanges (its result: skipped, interrupted).
std::vector<TargetResult> RunListPhase(Operation operation, const std::vector<Target>& targets,
                                       const InputLists& lists, const RolloutPolicy& policy,
                                       std::size_t failureBudget, const PhaseEvents& events = {});
// Failed exchanges in a row after which a terminal's list is given up: it answers nothing any more.
inline constexpr std::size_t kListGiveUpAfter = 5;

// Marks a result skipped for why, now.
void MarkSkipped(TargetResult& result, SkipReason why, std::size_t haltedAfter = 0);
