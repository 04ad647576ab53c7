// A card job of the card window on a thread of its own, portable and tested without a window: a sync's or a
// revoke's plan run by RunCardPlan, its news fetched by a front end that never waits for a terminal.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "card_ledger.h"
#include "card_plan.h"
#include "card_run.h"
#include "expected.h"
#include "stop_request.h"

// What changed for one terminal since the last look.
struct CardDoorNews {
  std::size_t terminal = 0;  // its place in the plan's terminals
  std::size_t done = 0;      // exchanges ended so far, in all
  std::optional<CardDoorResult> result;  // the terminal is finished
  std::optional<CardExchange> firstFailure;  // its first exchange that ended without the confirmation
};

struct CardJobNews {
  std::vector<CardDoorNews> doors;  // each changed terminal once, in the plan's order
  bool ended = false;
  std::optional<CardRunResult> run;  // at the end: the whole run
  LedgerState ledger;                // at the end: what the ledger holds now
};

class CardSession {
 public:
  // ended: called once from the worker's thread when the job is over; it must only wake the front end.
  explicit CardSession(std::function<void()> ended) : endedCall(std::move(ended)) {}
  ~CardSession();  // asks the job to stop and waits for it (each exchange's own waits bound that)
  CardSession(const CardSession&) = delete;
  CardSession& operator=(const CardSession&) = delete;

  // Runs the plan with up to `jobs` terminals at once, every confirmed card into the ledger, which the
  // session holds (and so keeps locked) until the job has ended. Why not when a job runs already or no
  // thread could be started.
  protocol::Expected<void> Start(CardPlan plan, std::size_t jobs, std::unique_ptr<CardLedger> ledger);
  // Exchanges in flight finish, nothing new starts.
  void RequestStop();
  bool StopRequested() const { return stop && stop->Requested(); }
  bool Running() const { return running; }
  // Everything that happened since the last call. Once it says ended, the worker has been joined and the
  // ledger released.
  CardJobNews TakeNews();

 private:
  void Join();

  std::function<void()> endedCall;
  std::thread worker;
  std::atomic<bool> running{false};
  std::shared_ptr<StopRequest> stop;
  std::mutex newsLock;  // guards the five below
  std::vector<std::size_t> done;
  std::vector<std::optional<CardDoorResult>> results;
  std::vector<std::optional<CardExchange>> firstFailures;
  std::vector<bool> changed;
  std::optional<CardJobNews> last;  // the end, once the worker has it
};
