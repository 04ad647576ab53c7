// Checking the fleet window's inputs for a job, importing its list and opening a journal to resume, in the
// window's words.
#include "session_inputs.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device_types.h"
#include "door_rules.h"
#include "journal_file.h"
#include "target_loader.h"
#include "target_validation.h"
#include "window_words.h"

using protocol::Expected;
using protocol::Failure;
using protocol::TerminalPorts;

namespace {

// Stands in for an address part the list did not give: never a digit, so never mistaken for one.
const std::string kPartNotListed = "\x1F";

}  // namespace

Expected<std::vector<ListedTarget>> ImportTargetList(const std::string& path) {
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  if (!file) return Failure{path + ": 无法读取"};
  std::ostringstream text;
  text << file.rdbuf();
  const std::string label = std::filesystem::u8path(path).filename().u8string();
  TargetRequest request;
  request.defaultType = std::string(kDefaultDeviceTypeCode);
  for (std::string* part : PartsOf(request.defaultAddress)) *part = kPartNotListed;
  TargetList loaded = ReadTargetList(text.str(), label, request);
  if (loaded.fault.problem != ListProblem::None) return Failure{WindowListFaultWords(loaded.fault, label)};
  std::vector<ListedTarget> imported;
  for (Target& target : loaded.targets) {
    ListedTarget listed;
    const auto parts = PartsOf(target.address);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      listed.ownAddress[i] = *parts[i] != kPartNotListed;
      if (!listed.ownAddress[i]) parts[i]->clear();
    }
    listed.target = std::move(target);
    imported.push_back(std::move(listed));
  }
  return imported;
}

ListedTarget AddedTarget(const std::string& ip, int typeIndex) {
  ListedTarget listed;
  listed.target.source = "added";
  listed.target.ip = ip;
  const std::size_t types = std::size(kDeviceTypes);
  listed.target.typeCode = typeIndex >= 0 && static_cast<std::size_t>(typeIndex) < types
                               ? std::string(kDeviceTypes[typeIndex].code)
                               : std::string(kDefaultDeviceTypeCode);
  ValidateTarget(listed.target, false);
  return listed;
}

namespace {

// The door fields as the checks read them: the delays as typed, the lists' entries as 0, 1 or -1 for none.
void TakeDoorFields(const InputFields& fields, InputTexts& texts) {
  texts.unlockDelay = fields.unlockDelay;
  texts.sensorDelay = fields.sensorDelay;
  texts.unlockLevel = std::to_string(fields.unlockLevel);
  texts.sensorMode = std::to_string(fields.sensorMode);
}

}  // namespace

Expected<std::shared_ptr<const PreparedInput>> CheckOperationInput(Operation operation, const InputFields& fields) {
  auto prepared = std::make_shared<PreparedInput>();
  prepared->operation = operation;
  InputTexts& texts = prepared->texts;
  switch (operation) {
    case Operation::DoorSet: TakeDoorFields(fields, texts); break;
    case Operation::AddCard:
    case Operation::DeleteCard: texts.cardNumber = fields.cardNumber; break;
    case Operation::UpgradeSoftware: texts.file = fields.softwarePath; break;
    case Operation::UpgradeNetwork: texts.file = fields.networkPath; break;
    default: break;
  }
  if (const InputFault fault = CheckInputTexts(operation, texts); fault.problem != InputProblem::None) {
    return Failure{WindowInputWords(operation, fault)};
  }
  if (SendsFile(operation)) {
    // Only a look at the file here: reading and summing megabytes is the job's first step, on its thread.
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(texts.file), error);
    if (error || size == 0 || size > static_cast<std::uintmax_t>(INT32_MAX)) {
      return Failure{WindowInputWords(operation, InputFault{InputProblem::FileMissing, texts.file, 0})};
    }
    prepared->expectedSize = static_cast<std::int64_t>(size);
  } else if (const Expected<void> input = PrepareInput(operation, texts, prepared->input, prepared->file);
             !input) {
    return Failure{input.error()};  // the checks above passed: nothing is left to refuse here
  } else {
    prepared->loaded = true;
  }
  return std::shared_ptr<const PreparedInput>(std::move(prepared));
}

Expected<CheckedCommission> CheckCommissionInput(const Plan& plan, const InputFields& fields) {
  CheckedCommission job;
  job.plan = plan;
  if (job.plan.steps.empty()) return Failure{"请选择开通步骤!"};
  if (job.plan.Has(Step::Door)) {
    TakeDoorFields(fields, job.texts);
    // The window's values stand for every row without cells of its own: checked as 修改配置 checks them.
    if (const InputFault fault = CheckInputTexts(Operation::DoorSet, job.texts); fault.problem != InputProblem::None) {
      return Failure{WindowInputWords(Operation::DoorSet, fault)};
    }
  }
  // Only a look at the files here: reading them is the job's first step, on its thread.
  auto look = [](Operation push, const std::string& path) -> Expected<std::int64_t> {
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(path), error);
    if (error || size == 0 || size > static_cast<std::uintmax_t>(INT32_MAX)) {
      return Failure{WindowInputWords(push, InputFault{InputProblem::FileMissing, path, 0})};
    }
    return static_cast<std::int64_t>(size);
  };
  if (job.plan.Has(Step::Network)) {
    job.networkPath = fields.networkPath;
    if (const Expected<std::int64_t> size = look(Operation::UpgradeNetwork, job.networkPath); !size) {
      return Failure{size.error()};
    }
  }
  if (job.plan.Has(Step::Software)) {
    job.texts.file = fields.softwarePath;
    const Expected<std::int64_t> size = look(Operation::UpgradeSoftware, job.texts.file);
    if (!size) return Failure{size.error()};
    job.softwareSize = *size;
  }
  return job;
}

Target TargetForCommission(const ListedTarget& listed, const AddressParts& fields, const CheckedCommission& job) {
  Target target = TargetForJob(listed, fields, job.plan.Has(Step::SetAddress) ? Operation::SetAddress : Operation::Verify);
  if (job.plan.Has(Step::Door)) ResolveDoor(target, target.doorCells, DoorTextsOf(job.texts));
  return target;
}

std::int64_t UploadSize(const PreparedInput& input) {
  return input.input.file != nullptr ? static_cast<std::int64_t>(input.input.fileSize) : input.expectedSize;
}

Expected<JournaledJob> OpenJournal(const std::string& path) {
  // Another job's journal is named as such; any other refusal leads with the window's words, the detail after.
  if (JournalFile::InUse(std::filesystem::u8path(path))) {
    return Failure{path + "\n作业日志正被另一个运行中的任务使用，未发送任何内容!"};
  }
  // Locked before it is read: once held, no other job changes what was read.
  Expected<std::unique_ptr<JournalWriter>> journal = JournalWriter::Append(path);
  if (!journal) return Failure{"无法恢复作业日志!\n" + journal.error()};
  Expected<ResumedJob> opened = PrepareResume(path);
  if (!opened) return Failure{"无法恢复作业日志!\n" + opened.error()};
  ResumedJob& resumed = *opened;
  JournaledJob job;
  job.path = path;
  job.journal = std::move(*journal);
  job.shown = ResumedRowsOf(resumed);  // before anything is moved out of resumed
  job.operation = resumed.record.operation;
  job.targets = resumed.record.targets;
  if (resumed.record.plan) {
    CheckedCommission checked;
    checked.plan = *resumed.record.plan;
    checked.texts = resumed.record.inputs;
    checked.networkPath = resumed.record.networkFile;
    if (checked.plan.Has(Step::Software)) checked.softwareSize = resumed.commission.software.fileSize;
    job.fileSize = checked.softwareSize;
    job.commission = std::move(checked);
    // Moved whole, so that its inputs keep pointing at its files.
    job.commissionFiles = std::make_shared<const CommissionInput>(std::move(resumed.commission));
    job.commissionEarlier = std::move(resumed.commissionEarlier);
  } else {
    auto prepared = std::make_shared<PreparedInput>();
    prepared->operation = resumed.record.operation;
    prepared->texts = resumed.record.inputs;
    prepared->stamp = resumed.record.file;
    prepared->file = std::move(resumed.file);  // the buffer moves with it: input keeps pointing at it
    prepared->input = resumed.input;
    prepared->loaded = true;
    job.fileSize = UploadSize(*prepared);
    job.input = std::move(prepared);
    job.earlier = std::move(resumed.earlier);
  }
  const RolloutPolicy& policy = resumed.record.policy;
  job.policy = policy;
  job.ports = TerminalPorts{resumed.record.commandPort, resumed.record.messagePort};
  job.settings.canary = policy.canary;
  job.settings.haltAfter = policy.haltAfter;
  job.settings.waitBackSeconds = static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::seconds>(policy.waitBack).count());
  return job;
}

RolloutPolicy PolicyOf(const RolloutSettings& settings) {
  RolloutPolicy policy;
  policy.jobs = std::max<std::size_t>(settings.jobs, 1);
  policy.canary = settings.canary;
  policy.haltAfter = settings.haltAfter;
  policy.waitBack = std::chrono::seconds(settings.waitBackSeconds);
  policy.backDelay = std::min<std::chrono::milliseconds>(std::chrono::seconds(5), policy.waitBack / 2);
  return policy;
}

