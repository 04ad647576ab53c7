// Verification rounds on the probe engine until every terminal answered once or the wait is over.
#include "wait_back.h"

#include <algorithm>
#include <thread>

#include "short_exchanges.h"
#include "target_validation.h"

using protocol::ExchangeOutcome;
using protocol::kResultOk;
using protocol::RunShortCommand;
using protocol::ShortCommand;
using protocol::ShortRun;
using protocol::ShortTarget;

using SteadyClock = std::chrono::steady_clock;

// Sleeps in slices of at most 100 ms and looks for a stop between them. A time already past
// returns at once.
void SleepUnlessStopped(SteadyClock::time_point when, const RolloutPolicy& policy) {
  while (!policy.StopRequested()) {
    const SteadyClock::time_point now = SteadyClock::now();
    if (now >= when) return;
    std::this_thread::sleep_until(std::min(when, now + std::chrono::milliseconds(100)));
  }
}

std::vector<ReturnSeen> WaitForReturn(const std::vector<Target>& targets, const RolloutPolicy& policy, bool delayFirst,
                                      const std::function<void(std::size_t k, const ReturnSeen& seen)>& decided) {
  std::vector<ReturnSeen> seen(targets.size());
  // Holds positions in targets, so results keep the caller's order while the rounds shrink.
  std::vector<std::size_t> pending(targets.size());
  for (std::size_t k = 0; k < targets.size(); ++k) pending[k] = k;
  const SteadyClock::time_point start = SteadyClock::now();
  const SteadyClock::time_point deadline = start + policy.waitBack;
  if (delayFirst) SleepUnlessStopped(std::min(start + policy.backDelay, deadline), policy);
  // An exchange timeout of zero or less means that none was set.
  const std::chrono::milliseconds timeout =
      policy.exchangeTimeout.count() > 0 ? policy.exchangeTimeout : DefaultExchangeTimeout(0);
  while (!pending.empty() && SteadyClock::now() < deadline && !policy.StopRequested()) {
    const SteadyClock::time_point roundStart = SteadyClock::now();
    // The last round ends with the wait: a terminal not seen back by then is missing, not waited for longer.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - roundStart);
    std::vector<ShortTarget> round;
    round.reserve(pending.size());
    for (const std::size_t k : pending) round.push_back(ShortTarget{MakeDeviceTarget(targets[k]), {}});
    ShortRun run;
    run.command = ShortCommand::Verify;
    run.inFlight = policy.jobs;
    // Near the end the remaining time replaces the timeout: with 3000 ms allowed and 1200 ms left,
    // the round gets 1200.
    run.timing.totalMs = static_cast<std::int32_t>(std::min(timeout, left).count());
    run.mayStart = [&] { return !policy.StopRequested(); };
    // r is a position in this round, and pending[r] turns it into one in targets. That holds just
    // as long as pending is untouched, so it is pruned after the run has returned. Any outcome but
    // success leaves the terminal pending for the next round.
    run.finished = [&](std::size_t r, const ExchangeOutcome& outcome) {
      if (outcome.code != kResultOk) return;
      ReturnSeen& entry = seen[pending[r]];
      entry.back = BackStatus::Back;
      entry.afterSeconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
      if (decided) decided(pending[r], entry);
    };
    RunShortCommand(run, round);
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](std::size_t k) { return seen[k].back == BackStatus::Back; }),
                  pending.end());
    // The interval counts from the start of the round, so a round that took longer than
    // pollInterval is followed by the next one without a pause.
    if (!pending.empty()) SleepUnlessStopped(std::min(roundStart + policy.pollInterval, deadline), policy);
  }
  // Interrupted: the ones not seen back are left unchecked rather than reported missing.
  if (policy.StopRequested()) return seen;
  // Whatever is still pending has used up the whole wait; decided hears of these last, after the
  // terminals that came back.
  for (const std::size_t k : pending) {
    seen[k].back = BackStatus::Missing;
    if (decided) decided(k, seen[k]);
  }
  return seen;
}
