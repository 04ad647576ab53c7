// The card window's job on a worker thread: counts per terminal under a lock, the end handed over once.
#include "card_session.h"

#include <exception>
#include <system_error>
#include <utility>

CardSession::~CardSession() {
  RequestStop();
  Join();
}

protocol::Expected<void> CardSession::Start(CardPlan plan, std::size_t jobs, std::unique_ptr<CardLedger> ledger) {
  if (running) return protocol::Failure{"已有任务在运行"};
  Join();  // the worker of the job before, ended already
  const std::size_t terminals = plan.terminals.size();
  {
    std::lock_guard<std::mutex> lock(newsLock);
    done.assign(terminals, 0);
    results.assign(terminals, std::nullopt);
    firstFailures.assign(terminals, std::nullopt);
    changed.assign(terminals, false);
    last.reset();
  }
  stop = std::make_shared<StopRequest>();
  running = true;
  try {
    worker = std::thread([this, plan = std::move(plan), jobs, ledger = std::move(ledger), stopRequest = stop]() mutable {
      CardJobNews end;
      end.ended = true;
      try {
        RolloutPolicy policy;
        policy.jobs = jobs;
        policy.stop = stopRequest.get();
        CardEvents events;
        events.finished = [this](const CardExchange& exchange) {
          std::lock_guard<std::mutex> lock(newsLock);
          ++done[exchange.terminal];
          if (exchange.result.status != TargetStatus::Succeeded && !firstFailures[exchange.terminal]) {
            firstFailures[exchange.terminal] = exchange;
          }
          changed[exchange.terminal] = true;
        };
        events.terminalFinished = [this](std::size_t terminal, const CardDoorResult& result) {
          std::lock_guard<std::mutex> lock(newsLock);
          results[terminal] = result;
          changed[terminal] = true;
        };
        end.run = RunCardPlan(plan, policy, *ledger, events);
        end.ledger = ledger->State();
      } catch (const std::exception& error) {
        // Nothing may leave the thread; the window shows the job as ended with the reason.
        end.run = CardRunResult{};
        end.run->ledgerError = error.what();
      }
      ledger.reset();  // unlocked before the front end hears of the end: the next job may open it at once
      {
        std::lock_guard<std::mutex> lock(newsLock);
        last = std::move(end);
      }
      running = false;
      endedCall();
    });
  } catch (const std::system_error&) {
    running = false;
    return protocol::Failure{"无法启动任务线程"};
  }
  return {};
}

void CardSession::RequestStop() {
  if (stop) stop->Request();
}

CardJobNews CardSession::TakeNews() {
  CardJobNews news;
  {
    std::lock_guard<std::mutex> lock(newsLock);
    for (std::size_t i = 0; i < changed.size(); ++i) {
      if (!changed[i]) continue;
      changed[i] = false;
      news.doors.push_back(CardDoorNews{i, done[i], results[i], firstFailures[i]});
    }
    if (last) {
      news.ended = true;
      news.run = std::move(last->run);
      news.ledger = std::move(last->ledger);
      last.reset();
    }
  }
  if (news.ended) Join();
  return news;
}

void CardSession::Join() {
  if (worker.joinable()) worker.join();
}
