// Making a journal's job ready to run again: the earlier results taken over, the exchanges in doubt decided,
// the inputs loaded again and compared with the stamps the job began with.
#include "journal_resume.h"

#include <fmt/format.h>

#include "journal_reader.h"

using protocol::Expected;
using protocol::Failure;

namespace {

Expected<void> CheckStamp(const std::string& path, const std::optional<FileStamp>& then,
                          const std::vector<std::uint8_t>& bytes) {
  if (!then) return {};
  const FileStamp now = StampOf(bytes);
  if (now.size == then->size && now.crc32 == then->crc32) return {};
  return Failure{fmt::format("{}: changed since the job began (then {} bytes, CRC-32 {:08x}; now {} bytes, "
                             "CRC-32 {:08x}): resume refused",
                             path, then->size, then->crc32, now.size, now.crc32)};
}

}  // namespace

Expected<void> CheckFileUnchanged(const JobRecord& job, const std::vector<std::uint8_t>& bytes) {
  return CheckStamp(job.inputs.file, job.file, bytes);
}

InDoubtAction InDoubtActionOf(Operation operation, bool resendInDoubt) {
  switch (WhenInDoubtOf(operation)) {
    case WhenInDoubt::Repeat: return InDoubtAction::Repeat;
    case WhenInDoubt::RepeatAndSay: return InDoubtAction::RepeatAndSay;
    case WhenInDoubt::Hold: return resendInDoubt ? InDoubtAction::RepeatAsAsked : InDoubtAction::Hold;
  }
  return InDoubtAction::Hold;
}

namespace {

// The result of a target held in doubt: what is known is that its exchange began, and when.
TargetResult HeldInDoubt(const Target& target, std::chrono::system_clock::time_point since) {
  TargetResult result;
  result.target = target;
  result.status = TargetStatus::InDoubt;
  result.message = "in doubt: the earlier run ended during the exchange; not sent again";
  result.earlier = true;
  result.finished = since;
  return result;
}

// Decides, for each target whose exchange was in flight, what this resume does with it.
void DecideInDoubt(const JournalContents& contents, bool resendInDoubt, ResumedJob& job) {
  job.inDoubt.assign(contents.inDoubt.size(), InDoubtAction::None);
  for (std::size_t i = 0; i < contents.inDoubt.size(); ++i) {
    if (!contents.inDoubt[i]) continue;
    const Operation operation =
        contents.job.plan ? *OperationOf(contents.inDoubtStep[i]) : contents.job.operation;
    job.inDoubt[i] = InDoubtActionOf(operation, resendInDoubt);
    // A commission's steps are all safe to repeat or uploads (a test keeps them so): nothing is held there.
    if (job.inDoubt[i] == InDoubtAction::Hold && !contents.job.plan) {
      job.earlier[i] = HeldInDoubt(contents.job.targets[i], contents.inDoubtSince[i]);
    }
  }
}

}  // namespace

Expected<ResumedJob> PrepareResume(const std::string& path, bool resendInDoubt) {
  Expected<JournalContents> contents = ReadJournal(path);
  if (!contents) return Failure{contents.error()};
  // What follows the damage may hold exchanges this reader cannot see: sending by the prefix alone could
  // repeat one that must not be done twice.
  if (contents->damagedLine) return Failure{path + ": " + DamageText(*contents->damagedLine) + "; resume refused"};
  ResumedJob job;
  job.earlier = contents->done;
  DecideInDoubt(*contents, resendInDoubt, job);
  job.record = std::move(contents->job);
  job.jobsRecorded = contents->jobsRecorded;
  if (job.record.plan) {
    job.commissionEarlier = std::move(contents->steps);
    const Expected<void> files =
        PrepareCommissionInput(*job.record.plan, job.record.inputs.file, job.record.networkFile, job.commission);
    if (!files) return Failure{files.error()};
    if (const Expected<void> same = CheckStamp(job.record.inputs.file, job.record.file, job.commission.softwareFile); !same) {
      return Failure{same.error()};
    }
    if (const Expected<void> same = CheckStamp(job.record.networkFile, job.record.networkStamp, job.commission.networkFile);
        !same) {
      return Failure{same.error()};
    }
    return Expected<ResumedJob>(std::move(job));  // moved, never copied: the inputs point into the files
  }
  const Expected<void> input = PrepareInput(job.record.operation, job.record.inputs, job.input, job.file);
  if (!input) return Failure{input.error()};
  const Expected<void> unchanged = CheckFileUnchanged(job.record, job.file);
  if (!unchanged) return Failure{unchanged.error()};
  return Expected<ResumedJob>(std::move(job));  // moved, never copied: input points into file
}
