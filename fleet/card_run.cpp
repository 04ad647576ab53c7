// A card job as a plan of two steps of lists, deletes then adds, each confirmed card in the ledger before
// anyone hears of it, and each terminal's part counted as its exchanges finish.
#include "card_run.h"

#include <mutex>
#include <optional>

#include "plan_engine.h"
#include "utf_text.h"

namespace {

constexpr std::size_t kDeleteStep = 0;
constexpr std::size_t kAddStep = 1;

CardAction ActionOf(std::size_t s) { return s == kDeleteStep ? CardAction::Delete : CardAction::Add; }

// One terminal's exchanges as the run counts them; touched by one worker at a time (the terminal's), read
// once the plan has returned.
struct DoorTally {
  std::size_t added = 0;
  std::size_t deleted = 0;
  std::size_t failed = 0;
  std::string firstFailure;
};

class CardRun {
 public:
  CardRun(const CardPlan& plan, const RolloutPolicy& policy, CardLedger& ledger, const CardEvents& events)
      : plan_(plan), policy_(policy), ledger_(ledger), events_(events), tallies_(plan.terminals.size()) {
    policy_.journalFailed = &ledgerFailed_;  // a card not recorded must not be followed by others
  }

  CardRunResult Run() {
    JobPlan job;
    job.steps.push_back(PlanStep{Step::Verify, Operation::DeleteCard, nullptr, false, ListsOf(kDeleteStep)});
    job.steps.push_back(PlanStep{Step::Verify, Operation::AddCard, nullptr, false, ListsOf(kAddStep)});
    PlanEvents events;
    events.exchanged = [this](std::size_t t, std::size_t s, std::size_t item, const TargetResult& result) {
      Exchanged(t, s, item, result);
    };
    events.finished = [this](std::size_t t, std::size_t s, const StepResult& step) {
      // A terminal's part is over after its adds, or after deletes it stopped answering (its adds are skipped).
      if (events_.terminalFinished && (s == kAddStep || step.result.status == TargetStatus::Failed)) {
        PlanResult sofar;
        sofar.target = plan_.terminals[t];
        sofar.status = step.result.status == TargetStatus::Failed ? TargetStatus::Failed : TargetStatus::Succeeded;
        events_.terminalFinished(t, DoorResultOf(t, sofar, step.result.message));
      }
    };
    const std::vector<PlanResult> planned = RunPlan(job, plan_.terminals, policy_, events);
    CardRunResult run;
    for (std::size_t t = 0; t < planned.size(); ++t) run.terminals.push_back(DoorResultOf(t, planned[t], MessageOf(planned[t])));
    run.failures = std::move(failures_);
    run.ledgerError = std::move(ledgerError_);
    return run;
  }

 private:
  const std::vector<std::string>& CardsOf(std::size_t t, std::size_t s) const {
    static const std::vector<std::string> kNone;  // a refused terminal's: nothing to send
    if (t >= plan_.work.size()) return kNone;
    return s == kDeleteStep ? plan_.work[t].remove : plan_.work[t].add;
  }

  const std::string& CardOf(std::size_t t, std::size_t s, std::size_t item) const { return CardsOf(t, s)[item]; }

  // Each card's exchange input made as it is sent, from the plan's numbers.
  InputLists ListsOf(std::size_t s) const {
    InputLists lists;
    lists.count = [this, s](std::size_t t) { return CardsOf(t, s).size(); };
    lists.input = [this, s](std::size_t t, std::size_t item) {
      OperationInput input;
      // The roster holds UTF-8 text only; a number that were not would be sent as the replacement character.
      input.cardNumber = protocol::Utf8ToUtf16(CardOf(t, s, item)).value_or(u"\uFFFD");
      return input;
    };
    return lists;
  }

  void Exchanged(std::size_t t, std::size_t s, std::size_t item, const TargetResult& result) {
    CardExchange exchange{t, ActionOf(s), CardOf(t, s, item), result};
    DoorTally& tally = tallies_[t];
    if (result.status == TargetStatus::Succeeded) {
      const std::string& ip = plan_.terminals[t].ip;
      const auto written = exchange.action == CardAction::Add ? ledger_.RecordAdded(ip, exchange.card, result.finished)
                                                              : ledger_.RecordDeleted(ip, exchange.card, result.finished);
      if (!written) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (ledgerError_.empty()) ledgerError_ = written.error();
        ledgerFailed_.Request();
      }
      ++(exchange.action == CardAction::Add ? tally.added : tally.deleted);
    } else {
      ++tally.failed;
      if (tally.firstFailure.empty()) tally.firstFailure = "card " + exchange.card + ": " + result.message;
      const std::lock_guard<std::mutex> lock(mutex_);
      failures_.push_back(exchange);
    }
    if (events_.finished) events_.finished(exchange);
  }

  // Why a terminal's plan ended short: its failed or skipped step's words.
  static std::string MessageOf(const PlanResult& result) {
    for (const StepResult& step : result.steps) {
      if (step.result.status != TargetStatus::Succeeded) return step.result.message;
    }
    return {};
  }

  CardDoorResult DoorResultOf(std::size_t t, const PlanResult& planned, const std::string& planMessage) const {
    const DoorTally& tally = tallies_[t];
    CardDoorResult door;
    door.target = plan_.terminals[t];
    const DoorCardWork none;
    const DoorCardWork& work = t < plan_.work.size() ? plan_.work[t] : none;
    door.added = tally.added;
    door.deleted = tally.deleted;
    door.failed = tally.failed;
    door.unchanged = work.unchanged;
    const std::size_t wanted = work.add.size() + work.remove.size();
    const std::size_t done = tally.added + tally.deleted + tally.failed;
    door.notSent = wanted > done ? wanted - done : 0;
    if (planned.status == TargetStatus::Refused) {
      door.status = TargetStatus::Refused;
      door.message = door.target.error;
    } else if (tally.failed > 0 || planned.status == TargetStatus::Failed) {
      door.status = TargetStatus::Failed;
      door.message = tally.firstFailure.empty() ? planMessage : tally.firstFailure;
    } else if (door.notSent > 0) {
      door.status = TargetStatus::Skipped;
      door.message = planMessage;
    } else {
      door.status = TargetStatus::Succeeded;
    }
    return door;
  }

  const CardPlan& plan_;
  RolloutPolicy policy_;
  CardLedger& ledger_;
  const CardEvents& events_;
  std::vector<DoorTally> tallies_;
  StopRequest ledgerFailed_;
  std::mutex mutex_;  // failures_ and ledgerError_
  std::vector<CardExchange> failures_;
  std::string ledgerError_;
};

}  // namespace

CardRunResult RunCardPlan(const CardPlan& plan, const RolloutPolicy& policy, CardLedger& ledger, const CardEvents& events) {
  return CardRun(plan, policy, ledger, events).Run();
}
