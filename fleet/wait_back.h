// The wait for terminals to come back after a job restarted or upgraded them: verification rounds until
// each answers, the time runs out, or a stop is requested.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "rollout.h"
#include "target.h"
#include "target_result.h"

struct ReturnSeen {
  BackStatus back = BackStatus::NotChecked;  // NotChecked: the wait was stopped before it decided
  double afterSeconds = 0;                   // Back: seconds from the start of the wait
};

// Waits policy.waitBack in all, first policy.backDelay when delayFirst (a terminal just sent its job may
// still be going down), verifying every policy.pollInterval. decided (from the calling thread) hears of
// each terminal as the wait decides about it.
std::vector<ReturnSeen> WaitForReturn(const std::vector<Target>& targets, const RolloutPolicy& policy, bool delayFirst,
                                      const std::function<void(std::size_t k, const ReturnSeen& seen)>& decided = {});

// Sleeps until when, waking early (every 100 ms at most) to see a stop request.
void SleepUnlessStopped(std::chrono::steady_clock::time_point when, const RolloutPolicy& policy);
