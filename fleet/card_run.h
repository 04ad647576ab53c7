// A card job run on the job engine: each terminal's deletes, then its adds, one exchange at a time per
// terminal and many terminals at once, every confirmed card written to the ledger as its exchange finishes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "card_ledger.h"
#include "card_plan.h"
#include "rollout.h"
#include "target_result.h"

enum class CardAction { Add, Delete };

// One card exchange with one terminal.
struct CardExchange {
  std::size_t terminal = 0;  // its position in the plan's terminals
  CardAction action = CardAction::Add;
  std::string card;
  TargetResult result;  // Succeeded only when the reply carried the success marker (then it is in the ledger)
};

// One terminal's part of the run.
struct CardDoorResult {
  Target target;
  // Succeeded: every exchange confirmed (or nothing to send); Failed: at least one was not; Skipped: the job
  // stopped before it began; Refused: the target itself is bad.
  TargetStatus status = TargetStatus::Skipped;
  std::size_t added = 0;
  std::size_t deleted = 0;
  std::size_t failed = 0;     // exchanges that ended without the confirmation
  std::size_t notSent = 0;    // left out: the job stopped, or the terminal stopped answering
  std::size_t unchanged = 0;  // as the plan says
  std::string message;        // the first failure's words (or why it was skipped or refused)
};

struct CardRunResult {
  std::vector<CardDoorResult> terminals;  // the plan's terminals, in order
  std::vector<CardExchange> failures;     // every exchange that ended without the confirmation, in finishing order
  std::string ledgerError;                // the ledger could not be written: the job stopped there
};

// Called from worker threads; quick, thread-safe, never throwing.
struct CardEvents {
  std::function<void(const CardExchange& exchange)> finished;  // after the ledger has it
  std::function<void(std::size_t terminal, const CardDoorResult& result)> terminalFinished;
};

// Runs the plan: per terminal its deletes, then its adds, in order, each one exchange of "删除卡" or "添加卡"
// exactly as the dialog sends it; up to policy.jobs terminals at once. A terminal that does not answer
// (no connection) is given up after that exchange: the rest of its list is not sent. A stop lets every
// exchange in flight end and starts none after it. ledger: where every confirmed card goes before the
// caller hears of it (a ledger that fails stops the job).
CardRunResult RunCardPlan(const CardPlan& plan, const RolloutPolicy& policy, CardLedger& ledger,
                          const CardEvents& events = {});
