// The rows and counts of a job resumed from its journal, a single operation's or a commission's.
#include "resumed_rows.h"

#include <utility>

namespace {

FleetRow RowOf(const Target& target, std::int64_t fileSize) {
  FleetRow row;
  row.listed.target = target;
  row.listed.ownAddress.fill(true);  // checked and filled in when the job began: the window's fields never stand in
  row.fileSize = fileSize;
  return row;
}

// Bytes each of the job's uploads sends: the upgrade file, or a commission's software image; 0 for none.
std::int64_t FileSizeOf(const ResumedJob& job) {
  if (job.record.plan) return job.record.plan->Has(Step::Software) ? job.commission.software.fileSize : 0;
  return job.input.file != nullptr ? job.input.fileSize : 0;
}

void AddOperationRows(const ResumedJob& job, ResumedRows& list) {
  const std::int64_t fileSize = FileSizeOf(job);
  for (std::size_t i = 0; i < job.record.targets.size(); ++i) {
    FleetRow row = RowOf(job.record.targets[i], fileSize);
    row.operation = job.record.operation;
    if (i < job.earlier.size() && job.earlier[i]) {
      row.result = job.earlier[i];
      row.result->earlier = true;  // its progress says it was done before, not by the run about to start
    }
    if (!row.Bad()) {
      if (!row.result) {
        ++list.left;
      } else if (row.result->status == TargetStatus::Succeeded) {
        ++list.doneEarlier;
      } else {
        ++list.held;  // its exchange may have been done: neither sent now nor done
      }
    }
    list.rows.push_back(std::move(row));
  }
}

void AddCommissionRows(const ResumedJob& job, ResumedRows& list) {
  const Plan& plan = *job.record.plan;
  const std::int64_t fileSize = FileSizeOf(job);
  for (std::size_t i = 0; i < job.record.targets.size(); ++i) {
    const Target& target = job.record.targets[i];
    FleetRow row = RowOf(target, fileSize);
    const bool known = i < job.commissionEarlier.size() && job.commissionEarlier[i].steps.size() == plan.steps.size();
    CommissionResult result = known ? job.commissionEarlier[i] : FreshCommissionResult(plan, target);
    for (StepResult& step : result.steps) {
      // As the engine takes them: a step done before is not run again, and says so.
      if (step.step != Step::WaitBack && step.result.status == TargetStatus::Succeeded) step.result.earlier = true;
    }
    const bool done = !row.Bad() && !FirstUnfinishedStep(plan, result);
    if (done) {
      result.status = TargetStatus::Succeeded;
      result.failedStep.reset();
    }
    row.commission = RowCommission{plan, std::move(result), std::nullopt};
    // A terminal with work left has no result yet (待执行); its row shows the last step it finished.
    if (done) row.result = CommissionSummary(*row.commission);
    if (!row.Bad()) ++(done ? list.doneEarlier : list.left);
    list.rows.push_back(std::move(row));
  }
}

}  // namespace

ResumedRows ResumedRowsOf(const ResumedJob& job) {
  ResumedRows list;
  list.rows.reserve(job.record.targets.size());
  if (job.record.plan) {
    AddCommissionRows(job, list);
  } else {
    AddOperationRows(job, list);
  }
  return list;
}
