// Filling in a job's record: file stamps, a commission's record, the job's name.
#include "journal_job.h"

#include "upgrade_file.h"

FileStamp StampOf(const std::vector<std::uint8_t>& bytes) { return FileStamp{bytes.size(), FileCrc32(bytes)}; }

JobRecord CommissionRecord(const Plan& plan, const InputTexts& inputs, const std::string& networkFile,
                           const CommissionInput& input) {
  JobRecord job;
  job.plan = plan;
  job.inputs = inputs;
  job.networkFile = networkFile;
  // A step the plan leaves out keeps its stamp empty, and a resume takes an empty stamp as nothing
  // to compare, so that file is not checked.
  if (plan.Has(Step::Software)) job.file = StampOf(input.softwareFile);
  if (plan.Has(Step::Network)) job.networkStamp = StampOf(input.networkFile);
  return job;
}

std::string JobName(const JobRecord& job) {
  // The plan decides, since CommissionRecord leaves operation at its default, Verify.
  return job.plan ? std::string(kCommissionJobName) : std::string(TextsOf(job.operation).name);
}
