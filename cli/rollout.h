// Running one operation over many terminals safely: a canary group first, a halt after too many failures,
// and a wait until rebooted or upgraded terminals answer again.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "operations.h"
#include "target.h"
#include "target_result.h"

// What a front end that shows the run live hears from it; called on the worker threads.
struct RolloutEvents {
  std::function<void(std::size_t index)> started;
  std::function<void(std::size_t index, const TargetResult& result)> finished;
  std::function<bool()> stopRequested;  // true: nothing new starts, the rest are skipped
};

struct RolloutPolicy {
  std::size_t jobs = 64;        // exchanges in flight
  std::size_t canary = 0;       // this many good targets first; any failure among them stops the run
  std::size_t haltAfter = 0;    // no new exchange starts once this many have failed (0: never)
  std::chrono::milliseconds waitBack{0};      // then verify the succeeded ones until they answer (0: no)
  std::chrono::milliseconds backDelay{0};     // before the first verification: the terminal is still going down
  std::chrono::milliseconds pollInterval{1000};
  const RolloutEvents* events = nullptr;
};

// One result per target, in the targets' order. Bad targets are reported as refused and never contacted.
std::vector<TargetResult> RunRollout(Operation operation, const std::vector<Target>& targets,
                                     const OperationInput& input, const RolloutPolicy& policy);
