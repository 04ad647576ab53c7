// The journal as JSON lines: a header line with the job, then one line per finished target.
#include "journal.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <thread>
#include <string_view>
#include <utility>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "journal_prefix.h"
#include "result_output.h"
#include "utc_text.h"
#include "upgrade_file.h"

using protocol::Expected;
using protocol::Failure;

namespace {

constexpr std::string_view kJournalKind = "halvanectl journal";
// Version 2 adds the job's --jobs to the header and lines of events beside the results (an upload begun, a
// terminal back or missing), which a reader of version 1 would not understand.
constexpr int kFirstJournalVersion = 1;
// Version 3 is a commission's: the plan in the header, each target's door parameters, the step of each line.
constexpr int kCommissionJournalVersion = 3;
// Version 4, of every job: the start of every exchange is recorded before its request goes out, so that a
// resume knows which were in flight when a run ended. A reader of version 2 or 3 would refuse its lines.
constexpr int kJournalVersion = 4;
constexpr std::string_view kCommissionName = "commission";

constexpr std::string_view kStartedEvent = "started";
// Versions 2 and 3 recorded only the start of an upload, under this name.
constexpr std::string_view kUploadStartedEvent = "upload started";
constexpr std::string_view kBackEvent = "back";

using Json = nlohmann::json;

std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A whole number field that fits T. The JSON reader converts a fraction or an out-of-range number to T
// unchecked (undefined for a float beyond T's range), so a damaged journal is refused here instead.
template <typename T>
T WholeNumber(const Json& value, const char* name) {
  if (value.is_number_integer()) {  // unsigned ones too; never a fraction
    if (value.is_number_unsigned() || value.get<std::int64_t>() >= 0) {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(number);
    } else {
      const auto number = value.get<std::int64_t>();
      if (std::numeric_limits<T>::is_signed && number >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        return static_cast<T>(number);
      }
    }
  }
  throw std::runtime_error(fmt::format("its \"{}\" is no whole number in range", name));
}

// A refused target's fault, so that a resumed job's window words it as the first run's did.
constexpr std::pair<TargetProblem, std::string_view> kProblemNames[] = {
    {TargetProblem::EmptyIp, "empty ip"},         {TargetProblem::BadIp, "bad ip"},
    {TargetProblem::UnknownType, "unknown type"}, {TargetProblem::AddressNotNumber, "address not a number"},
    {TargetProblem::AddressTooLong, "address too long"}, {TargetProblem::ExtraFields, "extra fields"},
    {TargetProblem::Duplicate, "duplicate"}, {TargetProblem::DoorValueMissing, "door value missing"},
    {TargetProblem::DoorValueBad, "door value bad"}, {TargetProblem::NoRoute, "no route"},
};

Json FaultJson(const TargetFault& fault) {
  for (const auto& [problem, name] : kProblemNames) {
    if (problem != fault.problem) continue;
    return {{"problem", name},         {"text", fault.text},   {"part", static_cast<int>(fault.part)},
            {"count", fault.count},    {"limit", fault.limit}, {"line", fault.line},
            {"doorField", static_cast<int>(fault.doorField)}};
  }
  return Json(nullptr);
}

// A fault this reader does not know (or none) leaves the target's words in its error alone.
TargetFault FaultFrom(const Json& row) {
  TargetFault fault;
  const auto found = row.find("fault");
  if (found == row.end() || !found->is_object()) return fault;
  const Json& json = *found;
  const std::string name = json.value("problem", std::string());
  for (const auto& [problem, known] : kProblemNames) {
    if (name == known) fault.problem = problem;
  }
  if (fault.problem == TargetProblem::None) return fault;
  fault.text = json.value("text", std::string());
  const int part = WholeNumber<int>(json.value("part", Json(0)), "part");
  if (part < 0 || part > static_cast<int>(AddressPart::DeviceNumber)) throw std::runtime_error("its \"part\" names no address field");
  fault.part = static_cast<AddressPart>(part);
  fault.count = WholeNumber<std::size_t>(json.value("count", Json(0)), "count");
  fault.limit = WholeNumber<std::size_t>(json.value("limit", Json(0)), "limit");
  fault.line = WholeNumber<std::size_t>(json.value("line", Json(0)), "line");
  const int doorField = WholeNumber<int>(json.value("doorField", Json(0)), "doorField");
  if (doorField < 0 || doorField > static_cast<int>(DoorField::SensorDelay)) throw std::runtime_error("its \"doorField\" names no door field");
  fault.doorField = static_cast<DoorField>(doorField);
  return fault;
}

Json TargetJson(const Target& target) {
  Json row = {{"source", target.source},
          {"line", target.line},
          {"ip", target.ip},
          {"type", target.typeCode},
          {"address",
           {target.address.area, target.address.building, target.address.unit, target.address.room,
            target.address.deviceNumber}},
          {"error", target.error}};
  if (target.fault.problem != TargetProblem::None) row["fault"] = FaultJson(target.fault);
  if (target.door) {
    row["door"] = {target.door->unlockDelay, target.door->unlockLevel, target.door->sensorDelay, target.door->sensorMode};
  }
  return row;
}

Target TargetFrom(const Json& row) {
  Target target;
  target.source = row.at("source").get<std::string>();
  target.line = WholeNumber<std::size_t>(row.at("line"), "line");
  target.ip = row.at("ip").get<std::string>();
  target.typeCode = row.at("type").get<std::string>();
  const Json& address = row.at("address");
  target.address = {address.at(0).get<std::string>(), address.at(1).get<std::string>(),
                    address.at(2).get<std::string>(), address.at(3).get<std::string>(),
                    address.at(4).get<std::string>()};
  target.error = row.at("error").get<std::string>();
  if (!target.error.empty()) target.fault = FaultFrom(row);
  if (const auto door = row.find("door"); door != row.end()) {
    protocol::DoorParams params;
    params.unlockDelay = WholeNumber<std::int32_t>(door->at(0), "door");
    params.unlockLevel = WholeNumber<std::int32_t>(door->at(1), "door");
    params.sensorDelay = WholeNumber<std::int32_t>(door->at(2), "door");
    params.sensorMode = WholeNumber<std::int32_t>(door->at(3), "door");
    target.door = params;
  }
  return target;
}

Json JobJson(const JobRecord& job) {
  const InputTexts& in = job.inputs;
  Json header = {
      {"kind", kJournalKind},
      {"version", kJournalVersion},
      {"operation", JobName(job)},
      {"inputs",
       {{"file", in.file},
        {"unlockLevel", in.unlockLevel},
        {"unlockDelay", in.unlockDelay},
        {"sensorMode", in.sensorMode},
        {"sensorDelay", in.sensorDelay},
        {"cardNumber", in.cardNumber}}},
      {"ports", {job.commandPort, job.messagePort}},
      {"policy",
       {{"jobs", job.policy.jobs},
        {"canary", job.policy.canary},
        {"haltAfter", job.policy.haltAfter},
        {"waitBackMs", job.policy.waitBack.count()},
        {"backDelayMs", job.policy.backDelay.count()},
        {"exchangeTimeoutMs", job.policy.exchangeTimeout.count()}}},
      {"targets", Json::array()},
  };
  if (job.file) header["fileStamp"] = {{"size", job.file->size}, {"crc32", job.file->crc32}};
  if (job.plan) {
    header["plan"] = StepList(*job.plan);
    header["networkFile"] = job.networkFile;
    if (job.networkStamp) {
      header["networkStamp"] = {{"size", job.networkStamp->size}, {"crc32", job.networkStamp->crc32}};
    }
  }
  for (const Target& target : job.targets) header["targets"].push_back(TargetJson(target));
  return header;
}

JobRecord JobFrom(const Json& header, bool& jobsRecorded) {
  if (!header.is_object() || header.value("kind", "") != kJournalKind || !header.contains("version")) {
    throw std::runtime_error("its first line is no halvanectl journal header");
  }
  const int version = WholeNumber<int>(header.at("version"), "version");
  if (version < kFirstJournalVersion || version > kJournalVersion) {
    throw std::runtime_error(fmt::format("it is of version {}, which this halvanectl does not know", version));
  }
  JobRecord job;
  const bool commission = header.at("operation") == kCommissionName && version >= kCommissionJournalVersion;
  if (version == kCommissionJournalVersion || commission) {
    if (!commission) throw std::runtime_error("it names an unknown job");
    const Expected<Plan> plan = ParseSteps(header.at("plan").get<std::string>());
    if (!plan) throw std::runtime_error("its plan names no steps (" + plan.error() + ")");
    job.plan = *plan;
    job.networkFile = header.at("networkFile").get<std::string>();
    if (header.contains("networkStamp")) {
      job.networkStamp = FileStamp{WholeNumber<std::uint64_t>(header["networkStamp"].at("size"), "size"),
                                   WholeNumber<std::uint32_t>(header["networkStamp"].at("crc32"), "crc32")};
    }
  } else {
    const std::optional<Operation> operation = OperationNamed(header.at("operation").get<std::string>());
    if (!operation) throw std::runtime_error("it names an unknown operation");
    job.operation = *operation;
  }
  const Json& in = header.at("inputs");
  for (const auto& [key, field] : {std::pair{"file", &job.inputs.file}, {"unlockLevel", &job.inputs.unlockLevel},
                                   {"unlockDelay", &job.inputs.unlockDelay}, {"sensorMode", &job.inputs.sensorMode},
                                   {"sensorDelay", &job.inputs.sensorDelay}, {"cardNumber", &job.inputs.cardNumber}}) {
    *field = in.at(key).get<std::string>();
  }
  job.commandPort = WholeNumber<std::uint16_t>(header.at("ports").at(0), "ports");
  job.messagePort = WholeNumber<std::uint16_t>(header.at("ports").at(1), "ports");
  const Json& policy = header.at("policy");
  job.policy.canary = WholeNumber<std::size_t>(policy.at("canary"), "canary");
  job.policy.haltAfter = WholeNumber<std::size_t>(policy.at("haltAfter"), "haltAfter");
  jobsRecorded = policy.contains("jobs");
  if (jobsRecorded) {
    job.policy.jobs = WholeNumber<std::size_t>(policy.at("jobs"), "jobs");
    if (job.policy.jobs == 0) throw std::runtime_error("its \"jobs\" is no whole number in range");
  }
  // A job's durations are at most a day (what halvanectl accepts); a larger one would overflow the clocks'
  // arithmetic when the job is resumed.
  const auto milliseconds = [&policy](const char* name) {
    constexpr std::uint32_t kDayMs = 86400000;
    const auto value = WholeNumber<std::uint32_t>(policy.at(name), name);
    if (value > kDayMs) throw std::runtime_error(fmt::format("its \"{}\" is more than a day", name));
    return std::chrono::milliseconds(value);
  };
  job.policy.waitBack = milliseconds("waitBackMs");
  job.policy.backDelay = milliseconds("backDelayMs");
  job.policy.exchangeTimeout = milliseconds("exchangeTimeoutMs");
  if (header.contains("fileStamp")) {
    job.file = FileStamp{WholeNumber<std::uint64_t>(header["fileStamp"].at("size"), "size"),
                         WholeNumber<std::uint32_t>(header["fileStamp"].at("crc32"), "crc32")};
  }
  for (const Json& row : header.at("targets")) job.targets.push_back(TargetFrom(row));
  return job;
}

Json ResultLine(std::size_t index, const TargetResult& result) {
  Json line = ResultJson(result);
  line["index"] = index;
  line["time"] = FormatUtc(result.finished);
  return line;
}

Json StepLine(std::size_t index, const StepResult& step) {
  Json line = ResultLine(index, step.result);
  line["step"] = StepName(step.step);
  if (step.unchanged) line["unchanged"] = true;
  return line;
}

Json EventLine(std::size_t index, const Target& target, std::string_view event) {
  return {{"index", index}, {"ip", target.ip}, {"event", event}, {"time", FormatUtc(std::chrono::system_clock::now())}};
}

TargetResult DoneResult(const Target& target, const Json& line, std::size_t lineNumber) {
  TargetResult result;
  result.target = target;
  result.status = TargetStatus::Succeeded;
  const Json& code = line.at("code");
  if (!code.is_null()) result.code = WholeNumber<std::int32_t>(code, "code");
  result.message = line.at("message").get<std::string>();
  result.seconds = line.value("seconds", 0.0);
  const std::optional<std::chrono::system_clock::time_point> finished = ParseUtc(line.at("time").get<std::string>());
  if (!finished) throw std::runtime_error(fmt::format("line {} has no time such as 2024-05-01T08:30:12.345Z", lineNumber));
  result.finished = *finished;
  return result;
}

// The position in a commission's plan of the step a line names.
std::size_t StepPosition(const JournalContents& contents, const Json& line, std::size_t lineNumber) {
  const std::optional<Step> step = StepNamed(line.at("step").get<std::string>());
  const std::optional<std::size_t> at = step ? contents.job.plan->PositionOf(*step) : std::nullopt;
  if (!at || *step == Step::WaitBack) throw std::runtime_error(fmt::format("line {} names no step of the plan", lineNumber));
  return *at;
}

// A commission's line of a finished step: kept when it went well.
void ReadStep(JournalContents& contents, std::size_t index, const Json& line, std::size_t lineNumber) {
  const std::size_t at = StepPosition(contents, line, lineNumber);
  contents.inDoubt[index] = false;  // its exchange ended, however
  StepResult& step = contents.steps[index].steps[at];
  if (line.at("status") != "ok") return;
  step.result = DoneResult(contents.job.targets[index], line, lineNumber);
  step.unchanged = line.value("unchanged", false);
}

// A line of an event: an exchange begun (of old, only an upload), or the return of a terminal seen or not.
void ReadEvent(JournalContents& contents, std::size_t index, const Json& line, std::size_t lineNumber) {
  const std::string event = line.at("event").get<std::string>();
  if (event == kStartedEvent || event == kUploadStartedEvent) {
    if (contents.job.plan) contents.inDoubtStep[index] = contents.job.plan->steps[StepPosition(contents, line, lineNumber)];
    const std::optional<std::chrono::system_clock::time_point> at = ParseUtc(line.at("time").get<std::string>());
    if (!at) throw std::runtime_error(fmt::format("line {} has no time such as 2024-05-01T08:30:12.345Z", lineNumber));
    contents.inDoubt[index] = true;  // until its result follows
    contents.inDoubtSince[index] = *at;
  } else if (event == kBackEvent) {
    BackStatus* status = nullptr;
    double* seconds = nullptr;
    if (contents.job.plan) {
      status = &contents.steps[index].back;
      seconds = &contents.steps[index].backAfterSeconds;
    } else {
      std::optional<TargetResult>& done = contents.done[index];
      if (!done) return;  // only a terminal that succeeded is waited for
      status = &done->back;
      seconds = &done->backAfterSeconds;
    }
    const std::string back = line.at("back").get<std::string>();
    if (back == BackName(BackStatus::Back)) {
      *status = BackStatus::Back;
      *seconds = line.value("backAfterSeconds", 0.0);
    } else if (back == BackName(BackStatus::Missing)) {
      *status = BackStatus::Missing;
      *seconds = 0;
    } else {
      throw std::runtime_error(fmt::format("line {} tells no return (\"{}\")", lineNumber, back));
    }
  } else {
    throw std::runtime_error(fmt::format("line {} tells of an unknown event (\"{}\")", lineNumber, event));
  }
}

// A commission's target whose steps are all done (the wait aside) is done as a single operation's would be.
void MarkCommissionsDone(JournalContents& contents) {
  for (std::size_t i = 0; i < contents.steps.size(); ++i) {
    const CommissionResult& result = contents.steps[i];
    const std::optional<Step> left = FirstUnfinishedStep(*contents.job.plan, result);
    if (left && *left != Step::WaitBack) continue;
    if (result.status == TargetStatus::Refused) continue;
    TargetResult done;
    done.target = result.target;
    done.status = TargetStatus::Succeeded;
    for (const StepResult& step : result.steps) {
      if (step.result.status == TargetStatus::Succeeded) done.finished = std::max(done.finished, step.result.finished);
    }
    done.back = result.back;
    done.backAfterSeconds = result.backAfterSeconds;
    contents.done[i] = done;
  }
}

// Whether a job runs the journal at path. One that made it a moment ago may not hold its lock yet: while
// the file is still empty, the lock is looked for again for a short while.
bool MadeByARunningJob(const std::string& path) {
  const std::filesystem::path where = std::filesystem::u8path(path);
  for (int look = 0; look < 10; ++look) {
    if (JournalFile::InUse(where)) return true;
    std::error_code error;
    if (std::filesystem::file_size(where, error) > 0 || error) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

Expected<JournalContents> ReadJournal(const std::string& path) {
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  if (!file) return Failure{path + ": cannot be read"};
  return ReadJournal(file, path);
}

Expected<JournalContents> ReadJournal(std::istream& file, const std::string& path) {
  JournalContents contents;
  std::ostringstream text;
  text << file.rdbuf();
  const JournalPrefix prefix = JournalPrefixOf(text.str());
  const std::vector<std::string>& lines = prefix.lines;
  try {
    if (lines.empty()) {
      const bool blank = text.str().find_first_not_of("\r\n") == std::string::npos;
      throw std::runtime_error(blank ? "it is empty" : "its first line is no halvanectl journal header");
    }
    contents.job = JobFrom(Json::parse(lines.front(), nullptr, false), contents.jobsRecorded);
    contents.done.assign(contents.job.targets.size(), std::nullopt);
    contents.inDoubt.assign(contents.job.targets.size(), false);
    contents.inDoubtStep.assign(contents.job.targets.size(), Step::Verify);
    contents.inDoubtSince.assign(contents.job.targets.size(), {});
    if (contents.job.plan) {
      for (const Target& target : contents.job.targets) contents.steps.push_back(FreshCommissionResult(*contents.job.plan, target));
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const Json line = Json::parse(lines[i]);  // JSON, or it would not be in the prefix
      const std::size_t number = prefix.lineNumbers[i];
      const std::size_t index = WholeNumber<std::size_t>(line.at("index"), "index");
      if (index >= contents.job.targets.size() || line.at("ip") != contents.job.targets[index].ip) {
        throw std::runtime_error(fmt::format("line {} names no target of the job", number));
      }
      if (line.contains("event")) {
        ReadEvent(contents, index, line, number);
        continue;
      }
      if (contents.job.plan) {
        ReadStep(contents, index, line, number);
        continue;
      }
      contents.inDoubt[index] = false;  // its exchange ended, however
      if (line.at("status") != "ok") continue;
      contents.done[index] = DoneResult(contents.job.targets[index], line, number);
    }
    if (contents.job.plan) MarkCommissionsDone(contents);
    contents.linesRead = lines.size();
    contents.damagedLine = prefix.damagedLine;
  } catch (const std::exception& error) {
    return Failure{path + ": not a journal that can be resumed (" + error.what() + ")"};
  }
  return contents;
}

FileStamp StampOf(const std::vector<std::uint8_t>& bytes) { return FileStamp{bytes.size(), FileCrc32(bytes)}; }

JobRecord CommissionRecord(const Plan& plan, const InputTexts& inputs, const std::string& networkFile,
                           const CommissionInput& input) {
  JobRecord job;
  job.plan = plan;
  job.inputs = inputs;
  job.networkFile = networkFile;
  if (plan.Has(Step::Software)) job.file = StampOf(input.softwareFile);
  if (plan.Has(Step::Network)) job.networkStamp = StampOf(input.networkFile);
  return job;
}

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

std::string InDoubtNotice(const Target& target, std::string_view job, InDoubtAction action) {
  switch (action) {
    case InDoubtAction::None:
    case InDoubtAction::Repeat: return std::string();
    case InDoubtAction::RepeatAndSay:
      return target.ip + ": its upload was cut short when the earlier run ended; it is sent again";
    case InDoubtAction::Hold:
      return fmt::format("{}: its {} was in flight when the earlier run ended and may have been done; it is not "
                         "sent again (resume --resend-in-doubt sends it)",
                         target.ip, job);
    case InDoubtAction::RepeatAsAsked:
      return fmt::format("{}: its {} was in flight when the earlier run ended and may have been done; it is sent "
                         "again, as asked",
                         target.ip, job);
  }
  return std::string();
}

std::string DamageText(std::size_t line) {
  return fmt::format("line {} is damaged (no record), and what follows it cannot be trusted", line);
}

std::string JournalInUseMessage(const std::string& path) {
  return path + ": in use by another running job; nothing was sent";
}

std::string JobName(const JobRecord& job) {
  return job.plan ? std::string(kCommissionName) : std::string(TextsOf(job.operation).name);
}

std::string DefaultJournalName(Operation operation, std::chrono::system_clock::time_point now) {
  return DefaultJournalName(TextsOf(operation).name, now);
}

std::string DefaultJournalName(std::string_view job, std::chrono::system_clock::time_point now) {
  // The local time through the platform's own helper, which shares no buffer between threads (the window
  // names its journals on its workers): "2024-05-01T08:30:12.345+08:00" becomes "20240501-083012".
  const std::string local = FormatWithOffset(now, LocalUtcOffset(now), OffsetStyle::Iso);
  std::string stamp;
  for (const char c : local.substr(0, std::string_view("2024-05-01T08:30:12").size())) {
    if (c == 'T') stamp += '-';
    if (c >= '0' && c <= '9') stamp += c;
  }
  std::string name(job);
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  return fmt::format("halvanectl-{}-{}.journal", name, stamp);
}

Expected<std::string> DefaultJournalFolder() {
  const std::filesystem::path folder = PlatformJournalFolder();
  if (folder.empty()) {
    return Failure{"no folder for journals: this user has no home folder; give --journal FILE or set "
                   "HALVANE_JOURNAL_DIR"};
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    return Failure{"the journal folder " + folder.u8string() + " cannot be made (" +
                   (error ? error.message() : std::string("not a folder")) + ")"};
  }
  return folder.u8string();
}

Expected<std::unique_ptr<JournalWriter>> JournalWriter::Start(JournalFile::Opened opened, const std::string& path,
                                                              const JobRecord& job) {
  switch (opened.refusal) {
    case JournalFile::Refusal::None: break;
    case JournalFile::Refusal::Exists:
      if (MadeByARunningJob(path)) return Failure{JournalInUseMessage(path)};
      return Failure{"--journal " + path + ": exists already (resume it with: halvanectl resume " + path + ")"};
    case JournalFile::Refusal::InUse: return Failure{JournalInUseMessage(path)};
    case JournalFile::Refusal::Failed: return Failure{"--journal " + path + ": cannot be written (" + opened.reason + ")"};
  }
  std::unique_ptr<JournalWriter> writer(new JournalWriter(std::move(opened.file), path));
  if (const Expected<void> written = writer->WriteLine(Dump(JobJson(job)) + '\n'); !written) {
    writer.reset();  // closed before it goes: a journal without its header is no journal
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::u8path(path), ignored);
    return Failure{"--journal " + path + ": writing failed (" + written.error() + ")"};
  }
  return writer;
}

Expected<std::unique_ptr<JournalWriter>> JournalWriter::Create(const std::string& path, const JobRecord& job) {
  return Start(JournalFile::Create(std::filesystem::u8path(path)), path, job);
}

Expected<std::unique_ptr<JournalWriter>> JournalWriter::CreateIn(const std::string& folder, const JobRecord& job) {
  const std::string first = DefaultJournalName(JobName(job), std::chrono::system_clock::now());
  const std::string stem =
      first.substr(0, first.size() - std::string_view(".journal").size()) + "-" + std::to_string(CurrentProcessId());
  // The process id keeps two programs apart; the count, two jobs of one program (the window) in one second.
  constexpr int kNamesTried = 1000;
  for (int n = 1;; ++n) {
    const std::string name = stem + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".journal";
    const std::string path = (std::filesystem::u8path(folder) / std::filesystem::u8path(name)).u8string();
    JournalFile::Opened opened = JournalFile::Create(std::filesystem::u8path(path));
    if (opened.refusal == JournalFile::Refusal::Exists && n < kNamesTried) continue;
    return Start(std::move(opened), path, job);
  }
}

Expected<std::unique_ptr<JournalWriter>> JournalWriter::Append(const std::string& path) {
  JournalFile::Opened opened = JournalFile::OpenExisting(std::filesystem::u8path(path));
  if (opened.refusal == JournalFile::Refusal::InUse) return Failure{JournalInUseMessage(path)};
  if (!opened.file) return Failure{path + ": cannot be appended to (" + opened.reason + ")"};
  std::unique_ptr<JournalWriter> writer(new JournalWriter(std::move(opened.file), path));
  const Expected<std::string> text = writer->file_->ReadAll();
  if (!text) return Failure{path + ": cannot be read (" + text.error() + ")"};
  // Mended so that the new line stands on its own: a last line cut short by a kill is taken off (the reader
  // leaves it out anyway), a whole last record that lacks only its line end gets one. A journal without a
  // header, or damaged in the middle, is left as it is: the reader refuses it.
  const JournalPrefix prefix = JournalPrefixOf(*text);
  if (prefix.lines.empty() || prefix.damagedLine) return writer;
  if (prefix.bytes < text->size()) {
    if (const Expected<void> cut = writer->file_->CutTo(prefix.bytes); !cut) {
      return Failure{path + ": its last line, cut short, cannot be taken off (" + cut.error() + ")"};
    }
  }
  if (prefix.lastLineUnended) {
    if (const Expected<void> ended = writer->WriteLine("\n"); !ended) {
      return Failure{path + ": writing failed (" + ended.error() + ")"};
    }
  }
  return writer;
}

JournalWriter::JournalWriter(std::unique_ptr<JournalFile> file, std::string path)
    : file_(std::move(file)), path_(std::move(path)),
      commit_(std::make_unique<GroupCommit>([journal = file_.get()] { return journal->Sync(); }, kCommitWindow)) {}

Expected<void> JournalWriter::WriteLine(const std::string& line) {
  // A line after a failed sync might not survive a power cut: the job stops as for a failed write.
  if (const std::string failed = commit_->Failure(); !failed.empty()) return Failure{"sync failed: " + failed};
  std::lock_guard<std::mutex> lock(mutex_);
  // Straight to the system, one line per write: once this returns, a kill of this process cannot lose the
  // line, and a failed write leaves none of it behind.
  const Expected<void> written = file_->Append(line);
  if (written) commit_->Written();
  return written;
}

Expected<void> JournalWriter::Record(std::size_t index, const TargetResult& result) {
  return WriteLine(Dump(ResultLine(index, result)) + '\n');
}

Expected<void> JournalWriter::RecordStarted(std::size_t index, const Target& target) {
  return WriteLine(Dump(EventLine(index, target, kStartedEvent)) + '\n');
}

Expected<void> JournalWriter::RecordStep(std::size_t index, const StepResult& step) {
  return WriteLine(Dump(StepLine(index, step)) + '\n');
}

Expected<void> JournalWriter::RecordStepStarted(std::size_t index, const Target& target, Step step) {
  Json line = EventLine(index, target, kStartedEvent);
  line["step"] = StepName(step);
  return WriteLine(Dump(line) + '\n');
}

Expected<void> JournalWriter::RecordBack(std::size_t index, const Target& target, BackStatus back, double seconds) {
  Json line = EventLine(index, target, kBackEvent);
  line["back"] = BackName(back);
  if (back == BackStatus::Back) line["backAfterSeconds"] = seconds;
  return WriteLine(Dump(line) + '\n');
}
