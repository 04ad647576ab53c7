// The journal's text: the frame of a line, the kinds of records, the JSON of the header and of each record.
#include "journal_format.h"

#include <utility>

#include "crc32.h"
#include "result_output.h"
#include "utc_text.h"

using protocol::Expected;

namespace {

// The record kinds as version 5 names them.
constexpr std::pair<RecordKind, std::string_view> kRecordNames[] = {
    {RecordKind::Job, "job"},   {RecordKind::Started, "started"}, {RecordKind::Finished, "finished"},
    {RecordKind::Back, "back"}, {RecordKind::End, "end"},
};
// Each kind in the enum has its row in kRecordNames, so the empty name is left for a value outside
// it; a kind added to RecordKind needs a row there too, or its records would be written without a
// name. The view points at a string literal and stays valid after the call.
std::string_view NameOf(RecordKind kind) {
  for (const auto& [known, name] : kRecordNames) {
    if (known == kind) return name;
  }
  return {};
}

// Versions 2 to 4 told an exchange begun by this event (versions 2 and 3 only of an upload, under the second).
constexpr std::string_view kStartedEvent = "started";
// Read by RecordKindOf only; LineOf writes kStartedEvent into any unframed journal, and both words
// read back as RecordKind::Started.
constexpr std::string_view kUploadStartedEvent = "upload started";

// An indent of -1 keeps the whole record on one line, which a journal of one record per line
// depends on. The replace handler puts U+FFFD for bytes that are not UTF-8, where the default
// handler would throw and the record would be lost.
std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// FramedLine and Unframe both take the checksum from here, so what is written and what is checked
// cannot drift apart.
std::uint32_t Crc32Of(std::string_view text) {
  return protocol::Crc32(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The value of a lowercase hex digit; -1 for any other character (an upper-case digit is no frame's).
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // 'a' gives 10 and 'f' gives 15. Lowercase alone is enough because FramedLine prints the
  // checksum with {:08x}.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

Json Stamp(const FileStamp& stamp) { return {{"size", stamp.size}, {"crc32", stamp.crc32}}; }
// Both members must be there and in range, or this throws: a stamp is read whole or not at all.
FileStamp StampFrom(const Json& json) {
  return FileStamp{WholeNumber<std::uint64_t>(json.at("size"), "size"), WholeNumber<std::uint32_t>(json.at("crc32"), "crc32")};
}

// A refused target's fault, so that a resumed job's window words it as the first run's did.
constexpr std::pair<TargetProblem, std::string_view> kProblemNames[] = {
    {TargetProblem::EmptyIp, "empty ip"},         {TargetProblem::BadIp, "bad ip"},
    {TargetProblem::UnknownType, "unknown type"}, {TargetProblem::AddressNotNumber, "address not a number"},
    {TargetProblem::AddressTooLong, "address too long"}, {TargetProblem::ExtraFields, "extra fields"},
    {TargetProblem::Duplicate, "duplicate"}, {TargetProblem::DoorValueMissing, "door value missing"},
    {TargetProblem::DoorValueBad, "door value bad"}, {TargetProblem::NoRoute, "no route"},
};

// The problem is written by name, but part and doorField as the numbers of their enums: reordering
// those enums would change what existing journals say.
Json FaultJson(const TargetFault& fault) {
  for (const auto& [problem, name] : kProblemNames) {
    if (problem != fault.problem) continue;
    return {{"problem", name},         {"text", fault.text},   {"part", static_cast<int>(fault.part)},
            {"count", fault.count},    {"limit", fault.limit}, {"line", fault.line},
            {"doorField", static_cast<int>(fault.doorField)}};
  }
  // A problem without a row in kProblemNames becomes null, which FaultFrom reads as no fault
  // because it is not an object.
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
  // The range is checked on the plain int before the cast, so that no value beyond DeviceNumber
  // gets into the enum; a part added after DeviceNumber has to move this bound. An absent member
  // reads as 0.
  const int part = WholeNumber<int>(json.value("part", Json(0)), "part");
  if (part < 0 || part > static_cast<int>(AddressPart::DeviceNumber)) throw std::runtime_error("its \"part\" names no address field");
  fault.part = static_cast<AddressPart>(part);
  fault.count = WholeNumber<std::size_t>(json.value("count", Json(0)), "count");
  fault.limit = WholeNumber<std::size_t>(json.value("limit", Json(0)), "limit");
  fault.line = WholeNumber<std::size_t>(json.value("line", Json(0)), "line");
  const int doorField = WholeNumber<int>(json.value("doorField", Json(0)), "doorField");
  // The same guard as for part, with SensorDelay as the last field accepted.
  if (doorField < 0 || doorField > static_cast<int>(DoorField::SensorDelay)) throw std::runtime_error("its \"doorField\" names no door field");
  fault.doorField = static_cast<DoorField>(doorField);
  return fault;
}

// The address and the door parameters are arrays without names, so their order is part of the
// format: TargetFrom takes them back by position. "fault" and "door" are left out when the target
// has none.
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
  // A fault is looked for only on a target that carries an error, so a "fault" beside an empty
  // error is ignored.
  if (!target.error.empty()) target.fault = FaultFrom(row);
  // The door is optional, but once present it needs all four numbers, in the order TargetJson
  // wrote them; a negative one is accepted as far as it fits 32 bits.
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

}  // namespace

bool LooksFramed(std::string_view line) {
  // The size is tested first, which keeps the look at the ninth character inside the line. A line
  // of just the nine prefix characters passes, with an empty text behind it.
  if (line.size() < kFrameWidth || line[kFrameWidth - 1] != ' ') return false;
  for (std::size_t i = 0; i + 1 < kFrameWidth; ++i) {
    if (HexValue(line[i]) < 0) return false;
  }
  return true;
}

std::optional<std::string_view> Unframe(std::string_view line) {
  if (!LooksFramed(line)) return std::nullopt;
  std::uint32_t written = 0;
  // LooksFramed has already ruled out -1 from HexValue, so the cast is sound. Each digit shifts
  // the value by four bits: "0c9b4f2e" goes 0x0, 0x0c, 0x0c9 and so on to 0x0c9b4f2e, and eight
  // digits fill the 32 bits exactly.
  for (std::size_t i = 0; i + 1 < kFrameWidth; ++i) written = written << 4 | static_cast<std::uint32_t>(HexValue(line[i]));
  // The text is a view into the caller's line and lives no longer than it. The line must come
  // without its "\n", which FramedLine leaves out of the checksum; with it the comparison would
  // fail.
  const std::string_view text = line.substr(kFrameWidth);
  if (Crc32Of(text) != written) return std::nullopt;
  return text;
}

std::string FramedLine(const Json& record) {
  const std::string text = Dump(record);
  // The checksum is of the very string printed after it, not of a second dump. Padding with zeros
  // keeps the prefix at kFrameWidth: a checksum of 0x1a is written "0000001a".
  return fmt::format("{:08x} {}\n", Crc32Of(text), text);
}

std::string LineOf(const Json& record, bool framed) {
  if (framed) return FramedLine(record);
  // A copy is changed, and the kind is taken out as a string before "record" is erased, since the
  // tests below still need it. A result gets no "event" at all, and by that absence RecordKindOf
  // knows it as Finished.
  Json line = record;
  const std::string kind = line.at("record").get<std::string>();
  line.erase("record");
  if (kind == NameOf(RecordKind::End)) return std::string();
  if (kind == NameOf(RecordKind::Started)) line["event"] = kStartedEvent;
  if (kind == NameOf(RecordKind::Back)) line["event"] = kBackEvent;
  return Dump(line) + '\n';
}

RecordKind RecordKindOf(const Json& line, int version, std::size_t lineNumber) {
  if (version >= kFramedJournalVersion) {
    const std::string name = line.at("record").get<std::string>();
    for (const auto& [kind, known] : kRecordNames) {
      // The header's kind is passed over, so a second "job" record further down ends in the error
      // below like any unknown name.
      if (name == known && kind != RecordKind::Job) return kind;
    }
    throw std::runtime_error(fmt::format("line {} is a record of an unknown kind (\"{}\")", lineNumber, name));
  }
  // A line without an event counts as a result whatever else it holds; whether it has a result's
  // members shows only when it is folded.
  if (!line.contains("event")) return RecordKind::Finished;
  const std::string event = line.at("event").get<std::string>();
  if (event == kStartedEvent || event == kUploadStartedEvent) return RecordKind::Started;
  if (event == kBackEvent) return RecordKind::Back;
  throw std::runtime_error(fmt::format("line {} tells of an unknown event (\"{}\")", lineNumber, event));
}

// The header is of kJournalVersion whatever journal the job may have been read from, so it belongs
// on a framed line: HeaderFrom refuses version 5 without a frame.
Json JobJson(const JobRecord& job) {
  const InputTexts& in = job.inputs;
  Json header = {
      {"record", NameOf(RecordKind::Job)},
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
  if (job.file) header["fileStamp"] = Stamp(*job.file);
  // "plan" and "networkFile" go together: HeaderFrom demands both of a commission, while either
  // stamp may be missing.
  if (job.plan) {
    header["plan"] = StepList(*job.plan);
    header["networkFile"] = job.networkFile;
    if (job.networkStamp) header["networkStamp"] = Stamp(*job.networkStamp);
  }
  // The order of the targets is part of the format: the "index" of each later record is a position
  // in this list, and FoldRecord checks it against the target's ip.
  for (const Target& target : job.targets) header["targets"].push_back(TargetJson(target));
  return header;
}

// The checks go from the general to the particular: that it is a journal, its version, its
// framing, then the fields, whose meaning depends on the version. The object test must come first,
// because value() throws on anything that is not an object.
JournalHeader HeaderFrom(const Json& header, bool framed) {
  if (!header.is_object() || header.value("kind", "") != kJournalKind || !header.contains("version")) {
    throw std::runtime_error("its first line is no halvanectl journal header");
  }
  JournalHeader read;
  const int version = WholeNumber<int>(header.at("version"), "version");
  if (version < kFirstJournalVersion || version > kJournalVersion) {
    throw std::runtime_error(fmt::format("it is of version {}, which this halvanectl does not know", version));
  }
  // A frame on an older version's line, or none on a newer one's, is no line this writer wrote.
  if (framed != (version >= kFramedJournalVersion)) {
    throw std::runtime_error(fmt::format("its lines are {}framed, which a journal of version {} never is",
                                         framed ? "" : "not ", version));
  }
  if (framed && header.value("record", "") != NameOf(RecordKind::Job)) {
    throw std::runtime_error("its first line is no halvanectl journal header");
  }
  read.version = version;
  JobRecord& job = read.job;
  // By version: 3 holds commissions and nothing else, so another name there is refused; 4 and 5
  // hold either, told apart by the name; in 1 and 2 the name is looked up as a single operation's,
  // whatever it says.
  const bool commission = header.at("operation") == kCommissionJobName && version >= kCommissionJournalVersion;
  if (version == kCommissionJournalVersion || commission) {
    if (!commission) throw std::runtime_error("it names an unknown job");
    const Expected<Plan> plan = ParseSteps(header.at("plan").get<std::string>());
    if (!plan) throw std::runtime_error("its plan names no steps (" + plan.error() + ")");
    job.plan = *plan;
    job.networkFile = header.at("networkFile").get<std::string>();
    if (header.contains("networkStamp")) job.networkStamp = StampFrom(header.at("networkStamp"));
  } else {
    const std::optional<Operation> operation = OperationNamed(header.at("operation").get<std::string>());
    if (!operation) throw std::runtime_error("it names an unknown operation");
    job.operation = *operation;
  }
  const Json& in = header.at("inputs");
  // Spelling out std::pair in the first entry gives the braces after it their type. All six texts
  // must be present, even if empty, since at() throws for a missing one.
  for (const auto& [key, field] : {std::pair{"file", &job.inputs.file}, {"unlockLevel", &job.inputs.unlockLevel},
                                   {"unlockDelay", &job.inputs.unlockDelay}, {"sensorMode", &job.inputs.sensorMode},
                                   {"sensorDelay", &job.inputs.sensorDelay}, {"cardNumber", &job.inputs.cardNumber}}) {
    *field = in.at(key).get<std::string>();
  }
  // Reading into 16 bits refuses a port above 65535. The command port comes first, as JobJson
  // writes it.
  job.commandPort = WholeNumber<std::uint16_t>(header.at("ports").at(0), "ports");
  job.messagePort = WholeNumber<std::uint16_t>(header.at("ports").at(1), "ports");
  const Json& policy = header.at("policy");
  job.policy.canary = WholeNumber<std::size_t>(policy.at("canary"), "canary");
  job.policy.haltAfter = WholeNumber<std::size_t>(policy.at("haltAfter"), "haltAfter");
  // Without "jobs" the policy keeps its default, and jobsRecorded tells the caller that the number
  // did not come from the journal. When present it must be at least 1.
  read.jobsRecorded = policy.contains("jobs");
  if (read.jobsRecorded) {
    job.policy.jobs = WholeNumber<std::size_t>(policy.at("jobs"), "jobs");
    if (job.policy.jobs == 0) throw std::runtime_error("its \"jobs\" is no whole number in range");
  }
  // A job's durations are at most a day (what halvanectl accepts); a larger one would overflow the clocks'
  // arithmetic when the job is resumed.
  const auto milliseconds = [&policy](const char* name) {
    // The limit itself is allowed: 86400000 passes and 86400001 is refused. WholeNumber has by
    // then turned away negative numbers and fractions.
    constexpr std::uint32_t kDayMs = 86400000;
    const auto value = WholeNumber<std::uint32_t>(policy.at(name), name);
    if (value > kDayMs) throw std::runtime_error(fmt::format("its \"{}\" is more than a day", name));
    return std::chrono::milliseconds(value);
  };
  job.policy.waitBack = milliseconds("waitBackMs");
  job.policy.backDelay = milliseconds("backDelayMs");
  job.policy.exchangeTimeout = milliseconds("exchangeTimeoutMs");
  if (header.contains("fileStamp")) job.file = StampFrom(header.at("fileStamp"));
  for (const Json& row : header.at("targets")) job.targets.push_back(TargetFrom(row));
  return read;
}

// The status, code, message and ip that FoldRecord, FoldFinished and DoneResult ask for are not
// added here, so ResultJson has to supply them under those names. The time is when the result
// finished, not when the line is written.
Json ResultLine(std::size_t index, const TargetResult& result) {
  Json line = ResultJson(result);
  line["record"] = NameOf(RecordKind::Finished);
  line["index"] = index;
  line["time"] = FormatUtc(result.finished);
  return line;
}

Json StepLine(std::size_t index, const StepResult& step) {
  Json line = ResultLine(index, step.result);
  line["step"] = StepName(step.step);
  // Written only when true; FoldFinished takes its absence as false.
  if (step.unchanged) line["unchanged"] = true;
  return line;
}

// The time is taken at this call and becomes inDoubtSince when read back, so the line should be
// made right as the exchange begins. For a job with a plan step must be given, because FoldStarted
// looks it up in the plan.
Json StartedLine(std::size_t index, const Target& target, std::optional<Step> step) {
  Json line = {{"record", NameOf(RecordKind::Started)}, {"index", index}, {"ip", target.ip},
               {"time", FormatUtc(std::chrono::system_clock::now())}};
  if (step) line["step"] = StepName(*step);
  return line;
}

Json BackLine(std::size_t index, const Target& target, BackStatus back, double seconds) {
  Json line = {{"record", NameOf(RecordKind::Back)}, {"index", index}, {"ip", target.ip}, {"back", BackName(back)},
               {"time", FormatUtc(std::chrono::system_clock::now())}};
  // For a missing terminal the seconds passed in are dropped, and FoldBack sets them to 0.
  if (back == BackStatus::Back) line["backAfterSeconds"] = seconds;
  return line;
}

Json EndLine(const JobCounts& counts) {
  return {{"record", NameOf(RecordKind::End)}, {"done", counts.done},      {"notDone", counts.notDone},
          {"refused", counts.refused},         {"total", counts.total}, {"time", FormatUtc(std::chrono::system_clock::now())}};
}

std::chrono::system_clock::time_point TimeOf(const Json& line, std::size_t lineNumber) {
  const std::optional<std::chrono::system_clock::time_point> at = ParseUtc(line.at("time").get<std::string>());
  if (!at) throw std::runtime_error(fmt::format("line {} has no time such as 2024-05-01T08:30:12.345Z", lineNumber));
  return *at;
}

// The status is set without looking at the line, so the caller must first have seen "ok" there, as
// FoldFinished does. The target is the job's own, not rebuilt from the line.
TargetResult DoneResult(const Target& target, const Json& line, std::size_t lineNumber) {
  TargetResult result;
  result.target = target;
  result.status = TargetStatus::Succeeded;
  const Json& code = line.at("code");
  // "code" must be present but may be null, which leaves the result's code as it was constructed.
  if (!code.is_null()) result.code = WholeNumber<std::int32_t>(code, "code");
  result.message = line.at("message").get<std::string>();
  result.seconds = line.value("seconds", 0.0);
  result.finished = TimeOf(line, lineNumber);
  return result;
}

JobCounts CountsFrom(const Json& line, std::size_t lineNumber) {
  JobCounts counts;
  counts.done = WholeNumber<std::size_t>(line.at("done"), "done");
  counts.notDone = WholeNumber<std::size_t>(line.at("notDone"), "notDone");
  counts.refused = WholeNumber<std::size_t>(line.at("refused"), "refused");
  counts.total = WholeNumber<std::size_t>(line.at("total"), "total");
  // Refused targets are part of those not done. With a total of 10, 7 done, 3 not done and 2
  // refused agree; 4 refused would not, being more than the 3. FoldRecord then compares the total
  // with the job's own number of targets.
  if (counts.done + counts.notDone != counts.total || counts.refused > counts.notDone) {
    throw std::runtime_error(fmt::format("line {} counts more or fewer targets than it has", lineNumber));
  }
  return counts;
}
