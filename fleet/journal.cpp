// The journal as JSON lines: a header line with the job, then one line per finished target.
#include "journal.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "result_output.h"
#include "upgrade_file.h"

using protocol::Expected;
using protocol::Failure;

namespace {

constexpr std::string_view kJournalKind = "halvanectl journal";
constexpr int kJournalVersion = 1;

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

Json TargetJson(const Target& target) {
  return {{"source", target.source},
          {"line", target.line},
          {"ip", target.ip},
          {"type", target.typeCode},
          {"address",
           {target.address.area, target.address.building, target.address.unit, target.address.room,
            target.address.deviceNumber}},
          {"error", target.error}};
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
  return target;
}

Json JobJson(const JobRecord& job) {
  const InputTexts& in = job.inputs;
  Json header = {
      {"kind", kJournalKind},
      {"version", kJournalVersion},
      {"operation", TextsOf(job.operation).name},
      {"inputs",
       {{"file", in.file},
        {"unlockLevel", in.unlockLevel},
        {"unlockDelay", in.unlockDelay},
        {"sensorMode", in.sensorMode},
        {"sensorDelay", in.sensorDelay},
        {"cardNumber", in.cardNumber}}},
      {"ports", {job.commandPort, job.messagePort}},
      {"policy",
       {{"canary", job.policy.canary},
        {"haltAfter", job.policy.haltAfter},
        {"waitBackMs", job.policy.waitBack.count()},
        {"backDelayMs", job.policy.backDelay.count()},
        {"exchangeTimeoutMs", job.policy.exchangeTimeout.count()}}},
      {"targets", Json::array()},
  };
  if (job.file) header["fileStamp"] = {{"size", job.file->size}, {"crc32", job.file->crc32}};
  for (const Target& target : job.targets) header["targets"].push_back(TargetJson(target));
  return header;
}

JobRecord JobFrom(const Json& header) {
  if (header.value("kind", "") != kJournalKind || !header.contains("version") ||
      WholeNumber<int>(header.at("version"), "version") != kJournalVersion) {
    throw std::runtime_error("its first line is no halvanectl journal header");
  }
  JobRecord job;
  const std::optional<Operation> operation = OperationNamed(header.at("operation").get<std::string>());
  if (!operation) throw std::runtime_error("it names an unknown operation");
  job.operation = *operation;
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
  const auto milliseconds = [&policy](const char* name) {
    return std::chrono::milliseconds(WholeNumber<std::int64_t>(policy.at(name), name));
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

}  // namespace

Expected<JournalContents> ReadJournal(const std::string& path) {
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  if (!file) return Failure{path + ": cannot be read"};
  return ReadJournal(file, path);
}

Expected<JournalContents> ReadJournal(std::istream& file, const std::string& path) {
  JournalContents contents;
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
  }
  try {
    if (lines.empty()) throw std::runtime_error("it is empty");
    contents.job = JobFrom(Json::parse(lines.front()));
    contents.done.assign(contents.job.targets.size(), std::nullopt);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      Json line = Json::parse(lines[i], nullptr, false);
      if (line.is_discarded()) {
        if (i + 1 == lines.size()) break;  // the last line, cut short by a kill: that target runs again
        throw std::runtime_error(fmt::format("line {} is no JSON", i + 1));
      }
      const std::size_t index = WholeNumber<std::size_t>(line.at("index"), "index");
      if (index >= contents.job.targets.size() || line.at("ip") != contents.job.targets[index].ip) {
        throw std::runtime_error(fmt::format("line {} names no target of the job", i + 1));
      }
      if (line.at("status") != "ok") continue;
      TargetResult result;
      result.target = contents.job.targets[index];
      result.status = TargetStatus::Succeeded;
      const Json& code = line.at("code");
      if (!code.is_null()) result.code = WholeNumber<std::int32_t>(code, "code");
      result.message = line.at("message").get<std::string>();
      result.seconds = line.value("seconds", 0.0);
      result.finished = std::chrono::system_clock::now();
      contents.done[index] = std::move(result);
    }
    contents.linesRead = lines.size();
  } catch (const std::exception& error) {
    return Failure{path + ": not a journal that can be resumed (" + error.what() + ")"};
  }
  return contents;
}

FileStamp StampOf(const std::vector<std::uint8_t>& bytes) { return FileStamp{bytes.size(), FileCrc32(bytes)}; }

Expected<void> CheckFileUnchanged(const JobRecord& job, const std::vector<std::uint8_t>& bytes) {
  if (!job.file) return {};
  const FileStamp now = StampOf(bytes);
  if (now.size == job.file->size && now.crc32 == job.file->crc32) return {};
  return Failure{fmt::format("{}: changed since the job began (then {} bytes, CRC-32 {:08x}; now {} bytes, "
                             "CRC-32 {:08x}): resume refused",
                             job.inputs.file, job.file->size, job.file->crc32, now.size, now.crc32)};
}

Expected<ResumedJob> PrepareResume(const std::string& path) {
  Expected<JournalContents> contents = ReadJournal(path);
  if (!contents) return Failure{contents.error()};
  ResumedJob job;
  job.record = std::move(contents->job);
  job.earlier = std::move(contents->done);
  const Expected<void> input = PrepareInput(job.record.operation, job.record.inputs, job.input, job.file);
  if (!input) return Failure{input.error()};
  const Expected<void> unchanged = CheckFileUnchanged(job.record, job.file);
  if (!unchanged) return Failure{unchanged.error()};
  return Expected<ResumedJob>(std::move(job));  // moved, never copied: input points into file
}

std::string DefaultJournalName(Operation operation, std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // localtime's buffer is shared: journals are named on one thread only, before the workers start.
  if (const std::tm* parts = std::localtime(&seconds)) local = *parts;
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name(TextsOf(operation).name);
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  return fmt::format("halvanectl-{}-{}.journal", name, stamp);
}

Expected<std::unique_ptr<JournalWriter>> JournalWriter::Create(const std::string& path, const JobRecord& job) {
  std::error_code ignored;
  if (std::filesystem::exists(std::filesystem::u8path(path), ignored)) {
    return Failure{"--journal " + path + ": exists already (resume it with: halvanectl resume " + path + ")"};
  }
  std::ofstream file(std::filesystem::u8path(path), std::ios::binary);
  if (!file) return Failure{"--journal " + path + ": cannot be written"};
  file << Dump(JobJson(job)) << '\n' << std::flush;
  if (!file) return Failure{"--journal " + path + ": writing failed"};
  return std::unique_ptr<JournalWriter>(new JournalWriter(std::move(file)));
}

Expected<std::unique_ptr<JournalWriter>> JournalWriter::Append(const std::string& path) {
  const std::filesystem::path where = std::filesystem::u8path(path);
  // A line cut short by a kill gets its end first, so that the next line stands on its own.
  bool endsInNewline = true;
  {
    std::ifstream existing(where, std::ios::binary | std::ios::ate);
    if (existing && existing.tellg() > 0) {
      existing.seekg(-1, std::ios::end);
      endsInNewline = existing.get() == '\n';
    }
  }
  std::ofstream file(where, std::ios::binary | std::ios::app);
  if (!file) return Failure{path + ": cannot be appended to"};
  if (!endsInNewline) file << '\n' << std::flush;
  return std::unique_ptr<JournalWriter>(new JournalWriter(std::move(file)));
}

bool JournalWriter::Record(std::size_t index, const TargetResult& result) {
  const std::string line = Dump(ResultLine(index, result)) + '\n';
  std::lock_guard<std::mutex> lock(mutex_);
  // One write and a flush per line: once Record returns, the line is the system's, and a kill of this
  // process cannot lose it.
  file_.write(line.data(), static_cast<std::streamsize>(line.size()));
  file_.flush();
  return static_cast<bool>(file_);
}
