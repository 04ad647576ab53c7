// The journal's part of a roll-out's events, wrapped around the caller's own.
#include "journal_keeper.h"

#include <utility>

JournalKeeper::JournalKeeper(JournalWriter* journal, const std::vector<Target>& targets,
                             std::function<void(const std::string&)> onFailure)
    : journal_(journal), targets_(targets), onFailure_(std::move(onFailure)) {}

CommissionEvents JournalKeeper::Keep(CommissionEvents events) {
  if (journal_ == nullptr) return events;
  CommissionEvents kept = events;
  kept.started = [this, then = std::move(events.started)](std::size_t index, Step step) {
    Check(journal_->RecordStepStarted(index, targets_[index], step));
    if (then) then(index, step);
  };
  kept.finished = [this, then = std::move(events.finished)](std::size_t index, const StepResult& step) {
    Check(journal_->RecordStep(index, step));
    if (then) then(index, step);
  };
  kept.backChecked = [this, then = std::move(events.backChecked)](std::size_t index, BackStatus back,
                                                                    double seconds) {
    Check(journal_->RecordBack(index, targets_[index], back, seconds));
    if (then) then(index, back, seconds);
  };
  return kept;
}

RolloutEvents JournalKeeper::Keep(RolloutEvents events) {
  if (journal_ == nullptr) return events;
  RolloutEvents kept = events;
  // An exchange cut short by the end of the run is in doubt: a resume decides by its operation.
  kept.started = [this, then = std::move(events.started)](std::size_t index) {
    Check(journal_->RecordStarted(index, targets_[index]));
    if (then) then(index);
  };
  kept.finished = [this, then = std::move(events.finished)](std::size_t index, const TargetResult& result) {
    Check(journal_->Record(index, result));
    if (then) then(index, result);
  };
  kept.backChecked = [this, then = std::move(events.backChecked)](std::size_t index, BackStatus back,
                                                                    double seconds) {
    Check(journal_->RecordBack(index, targets_[index], back, seconds));
    if (then) then(index, back, seconds);
  };
  return kept;
}

void JournalKeeper::Check(const protocol::Expected<void>& written) {
  if (written) return;
  failed_.Request();
  if (onFailure_) std::call_once(told_, [&] { onFailure_(written.error()); });
}

void JournalKeeper::End() {
  // After a failed line the journal lacks records: counts from what it holds would say more is done.
  if (journal_ == nullptr || HasFailed()) return;
  // Not the job's failure when it cannot be written: the listing then counts the journal's records itself.
  (void)journal_->RecordEnd();
}
