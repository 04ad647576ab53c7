// A roll-out's events kept in its journal: every terminal finished, every upload begun, every terminal back or
// missing is recorded before anyone else hears of it, and the first line that cannot be written stops the job.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "commission.h"
#include "journal_writer.h"
#include "rollout.h"
#include "stop_request.h"
#include "target.h"

class JournalKeeper {
 public:
  // journal may be null (a job without one: nothing is recorded, nothing fails). targets: the job's, in the
  // roll-out's order. onFailure is told once, on the thread whose line failed, why the journal failed.
  JournalKeeper(JournalWriter* journal, const std::vector<Target>& targets,
                std::function<void(const std::string& why)> onFailure = nullptr);
  JournalKeeper(const JournalKeeper&) = delete;
  JournalKeeper& operator=(const JournalKeeper&) = delete;

  // The caller's events with the journal's part first: a line is on disk before the caller hears of its
  // event, and every exchange's start is recorded before its request goes out. The keeper must outlive the roll-out.
  RolloutEvents Keep(RolloutEvents events);
  // The same for a commission: every finished step is on disk before the caller hears of it, a step's
  // start before its exchange begins.
  CommissionEvents Keep(CommissionEvents events);
  // The run has ended (every target decided, or the job stopped): its end record, unless a line failed before.
  // From the thread that ran the job, once the roll-out has returned.
  void End();
  // For RolloutPolicy::journalFailed: requested once a line could not be written.
  const StopRequest* Failed() const { return &failed_; }
  bool HasFailed() const { return failed_.Requested(); }

 private:
  void Check(const protocol::Expected<void>& written);

  JournalWriter* journal_;
  const std::vector<Target>& targets_;
  std::function<void(const std::string&)> onFailure_;
  StopRequest failed_;
  std::once_flag told_;
};
