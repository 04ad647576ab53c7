// The fleet window's adapter over the fleet engine (today the roll-out, target list, sweep and report code
// that halvanectl runs): every call the window makes into the engine passes through here.
#include "fleet_job.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "address_range.h"
#include "device_types.h"
#include "message_channel.h"
#include "operation_inputs.h"
#include "progress.h"
#include "report_writer.h"
#include "rollout.h"
#include "scan.h"
#include "target_loader.h"
#include "target_validation.h"
#include "upgrade_file.h"
#include "utf_text.h"

namespace fleet {

// The upgrade file lives here, so that OperationInput::file keeps pointing at it while a job runs.
class PreparedInput {
 public:
  // When set, input.file is the address of the `file` member below, so a copied object would point
  // into the one it was copied from. The object is therefore shared through a shared_ptr and stays
  // in one place.
  OperationInput input;
  std::vector<std::uint8_t> file;
};

namespace {

// Stands in for an address part the list did not give: never a digit, so never mistaken for one.
const std::string kPartNotListed = "\x1F";

// Both WithFields and ImportTargetList index ListedTarget::ownAddress in this order, so reordering
// the parts here changes which flag belongs to which part. The pointers lead into the argument and
// end with its lifetime.
std::array<std::string*, 5> PartsOf(AddressParts& parts) {
  return {&parts.area, &parts.building, &parts.unit, &parts.room, &parts.deviceNumber};
}

// Fills in only the parts the list did not give. If the list gave area 1 and building 2 and the
// window says area 9 and unit 3, the result has area 1, building 2, unit 3.
Target WithFields(const ListedTarget& listed, const AddressParts& fields) {
  Target target = listed.target;
  // PartsOf needs a modifiable object, so the constant fields are copied first.
  AddressParts window = fields;
  const auto own = PartsOf(target.address);
  const auto given = PartsOf(window);
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (!listed.ownAddress[i]) *own[i] = *given[i];
  }
  return target;
}

}  // namespace

// Text that is not valid UTF-8 is still returned, one wide character per byte, so a message is not
// lost over its encoding.
std::wstring Wide(const std::string& text) {
  const std::optional<std::u16string> units = Utf8ToUtf16(text);
  if (!units) return std::wstring(text.begin(), text.end());
  return std::wstring(units->begin(), units->end());
}

// On Windows a wchar_t is one UTF-16 unit, so the units copy one to one and surrogate pairs stay
// whole.
std::string Narrow(const std::wstring& text) {
  return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

std::wstring TypeNameOf(const Target& target) { return Wide(DeviceTypeName(target.typeCode)); }

std::wstring BytesText(double bytes) { return Wide(FormatBytes(bytes)); }

// Keeps the order of kDeviceTypes: a position in this list is the typeIndex that AddedTarget and
// StartScan look up.
std::vector<std::wstring> DeviceTypeNames() {
  std::vector<std::wstring> names;
  for (const DeviceType& type : kDeviceTypes) names.push_back(Wide(std::string(type.name)));
  return names;
}

std::vector<std::pair<Operation, std::wstring>> OperationChoices() {
  return {
      {Operation::Verify, L"设备验证"},         {Operation::SetAddress, L"设置房号"},
      {Operation::SyncTime, L"时间同步"},       {Operation::EnableFtp, L"启用FTP"},
      {Operation::Reset, L"设备复位"},          {Operation::Reboot, L"设备重启"},
      {Operation::UpgradeSoftware, L"升级软件"}, {Operation::UpgradeNetwork, L"升级网络"},
      {Operation::DoorGet, L"获取配置"},        {Operation::DoorSet, L"修改配置"},
      {Operation::Unlock, L"一键开锁"},         {Operation::AddCard, L"添加卡"},
      {Operation::DeleteCard, L"删除卡"},
  };
}

// On failure only `fatal` is set and the target list stays empty; the caller has to look at
// `fatal` first.
ImportedList ImportTargetList(const std::wstring& path) {
  ImportedList imported;
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  if (!file) {
    imported.fatal = path + L": 无法读取";
    return imported;
  }
  std::ostringstream text;
  text << file.rdbuf();
  const std::string label = Narrow(std::filesystem::path(path).filename().wstring());
  TargetRequest request;
  request.defaultType = std::string(kDefaultDeviceTypeCode);
  // The marker goes in as the default for each part, so a part that still holds it after parsing
  // was not in the list. An empty default could not tell a missing part from one listed as empty.
  for (std::string* part : PartsOf(request.defaultAddress)) *part = kPartNotListed;
  LoadedTargets loaded = ParseTargetList(text.str(), label, request);
  if (!loaded.fatal.empty()) {
    imported.fatal = Wide(loaded.fatal);
    return imported;
  }
  for (Target& target : loaded.targets) {
    ListedTarget listed;
    const auto parts = PartsOf(target.address);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      listed.ownAddress[i] = *parts[i] != kPartNotListed;
      // The marker must not leave this function: it would otherwise turn up in address texts and
      // checks. From here on ownAddress alone records that the part is missing.
      if (!listed.ownAddress[i]) parts[i]->clear();
    }
    listed.target = std::move(target);
    imported.targets.push_back(std::move(listed));
  }
  return imported;
}

// An index outside the table, such as -1, gives the default device type instead of reading past
// the array.
ListedTarget AddedTarget(const std::wstring& ip, int typeIndex) {
  ListedTarget listed;
  listed.target.source = "added";
  listed.target.ip = Narrow(ip);
  const std::size_t types = std::size(kDeviceTypes);
  listed.target.typeCode = typeIndex >= 0 && static_cast<std::size_t>(typeIndex) < types
                               ? std::string(kDeviceTypes[typeIndex].code)
                               : std::string(kDefaultDeviceTypeCode);
  ValidateTarget(listed.target, false);
  return listed;
}

// The window's fields are merged before validation, so the address checked is the one the job will
// use. A target that already has an error keeps it and is not validated again.
Target TargetForJob(const ListedTarget& listed, const AddressParts& fields, Operation operation) {
  Target target = WithFields(listed, fields);
  if (target.error.empty()) ValidateTarget(target, operation == Operation::SetAddress);
  return target;
}

// Gives an empty text for a target with an error, the address problem if there is one, and
// otherwise the composed address.
std::wstring AddressTextFor(const ListedTarget& listed, const AddressParts& fields) {
  const Target target = WithFields(listed, fields);
  if (!target.error.empty()) return std::wstring();
  const std::string problem = CheckAddress(target);
  return problem.empty() ? Wide(ComposeAddressText(target)) : Wide(problem);
}

// A refusal returns with `message` set and `input` null. Success sets `input` even for operations
// that need no values, because StartRollout turns a null input away.
InputCheck CheckOperationInput(const OperationFields& fields) {
  InputCheck check;
  auto prepared = std::make_shared<PreparedInput>();
  switch (fields.operation) {
    case Operation::DoorSet: {
      const auto unlockDelay = ConvertDelayText(Narrow(fields.unlockDelay));
      const auto sensorDelay = ConvertDelayText(Narrow(fields.sensorDelay));
      // Each optional is tested before it is read, since text that does not convert has no value.
      // An unlock delay of 150 passes, while a sensor delay of 100 is refused.
      const bool delaysGood = unlockDelay && *unlockDelay >= 1 && *unlockDelay <= 150 && sensorDelay &&
                              *sensorDelay >= 1 && *sensorDelay <= 99;
      if (!delaysGood || fields.unlockLevel < 0 || fields.sensorMode < 0) {
        check.message = Wide(std::string(kBadDoorParamsMessage));
        check.icon = MB_ICONERROR;
        return check;
      }
      prepared->input.door.unlockDelay = *unlockDelay;
      prepared->input.door.unlockLevel = fields.unlockLevel;
      prepared->input.door.sensorDelay = *sensorDelay;
      prepared->input.door.sensorMode = fields.sensorMode;
      break;
    }
    case Operation::AddCard:
    case Operation::DeleteCard: {
      const std::u16string card(fields.cardNumber.begin(), fields.cardNumber.end());
      if (card.empty()) {
        check.message = Wide(std::string(kEmptyCardMessage));
        return check;
      }
      if (!CardNumberFits(card, fields.operation == Operation::DeleteCard)) {
        check.message = L"卡号过长,请检查输入!";
        return check;
      }
      prepared->input.cardNumber = card;
      break;
    }
    case Operation::UpgradeSoftware:
    case Operation::UpgradeNetwork: {
      const bool software = fields.operation == Operation::UpgradeSoftware;
      const std::wstring& path = software ? fields.softwarePath : fields.networkPath;
      // The whole file is read now, on the caller's thread; the job sends these bytes even if the
      // file on disk changes afterwards.
      std::optional<std::vector<std::uint8_t>> bytes = LoadUpgradeFile(Narrow(path));
      if (!bytes) {
        check.message = Wide(std::string(software ? kMissingSoftwareMessage : kMissingNetworkTableMessage)) + path;
        check.icon = MB_ICONERROR;
        return check;
      }
      prepared->file = std::move(*bytes);
      // Points at the member, not at the local `bytes`, which ends with this block. Moving
      // `prepared` into the result moves only the shared pointer, so the address holds.
      prepared->input.file = &prepared->file;
      break;
    }
    default: break;
  }
  check.input = std::move(prepared);
  return check;
}

std::int64_t UploadSize(const PreparedInput& input) {
  return input.input.file != nullptr ? static_cast<std::int64_t>(input.input.file->size()) : 0;
}

// The bytes of the uploads in flight, read from the engine's progress board when the window asks.
struct FleetJob::Transfers {
  // A stream without a buffer discards what is written to it. It is declared before `board`
  // because members are built in that order and the board's constructor takes it.
  std::ostream silent{nullptr};
  ProgressBoard board{silent, ProgressBoard::Style::Off};
  // Indexed by target: rows[i] is the list row of targets[i].
  std::vector<std::size_t> rows;
  std::map<std::size_t, std::size_t> active;  // target index -> row
  std::map<std::size_t, std::int64_t> last;   // row -> bytes last reported
};

// The worker uses this object through `this`, so it has to end before the members go. Destroying a
// std::thread that is still joinable would also terminate the program.
FleetJob::~FleetJob() {
  stop_ = true;
  Join();
}

void FleetJob::Join() {
  if (worker_.joinable()) worker_.join();
}

// `rows` must be as long as `targets`, as the worker looks up a row for each target index. Returns
// false while a job runs, without an input, or when the thread cannot be started.
bool FleetJob::StartRollout(Operation operation, std::vector<Target> targets, std::vector<std::size_t> rows,
                            std::shared_ptr<PreparedInput> input, const RolloutSettings& settings) {
  if (running_ || !input) return false;
  // A finished worker stays joinable until joined, and assigning a new thread over it would
  // terminate the program. After the join no other thread touches news_, so it is reset without
  // the lock.
  Join();
  stop_ = false;
  news_ = JobNews{};
  auto transfers = std::make_shared<Transfers>();
  transfers->rows = std::move(rows);
  transfers_ = transfers;
  if (SendsFile(operation) && input->input.file != nullptr) {
    transfers->board.Begin(std::string(TextsOf(operation).name), targets.size(),
                           static_cast<std::int64_t>(input->input.file->size()));
    // The worker's lambda holds `transfers` as well as `input`, which keeps the board alive while
    // the uploads report to it.
    input->input.progress = &transfers->board;
  }

  RolloutPolicy policy;
  policy.jobs = std::max<std::size_t>(settings.jobs, 1);
  policy.canary = settings.canary;
  policy.haltAfter = settings.haltAfter;
  policy.waitBack = std::chrono::seconds(settings.waitBackSeconds);
  // Half the waiting time, but at most five seconds: a wait of 60 s gives 5 s, and a wait of 6 s
  // gives 3 s.
  policy.backDelay = std::min<std::chrono::milliseconds>(std::chrono::seconds(5), policy.waitBack / 2);

  // Set before the thread exists, because Finish clears it on the worker. Set afterwards, it could
  // overwrite the end of a very short job and leave the object busy for good.
  running_ = true;
  try {
    worker_ = std::thread([this, operation, targets = std::move(targets), input, transfers, policy]() mutable {
      JobNews last;
      try {
        RolloutEvents events;
        events.started = [this, transfers](std::size_t index) {
          std::lock_guard<std::mutex> lock(mutex_);
          const std::size_t row = transfers->rows[index];
          transfers->active[index] = row;
          news_.rows.push_back(RowNews{row, true, -1, std::nullopt});
        };
        events.finished = [this, transfers](std::size_t index, const TargetResult& result) {
          const std::int64_t sent = transfers->board.SentTo(index);
          std::lock_guard<std::mutex> lock(mutex_);
          const std::size_t row = transfers->rows[index];
          // Removed under the same lock that adds the result, so TakeNews cannot report upload
          // bytes for this row after its finish.
          transfers->active.erase(index);
          news_.rows.push_back(RowNews{row, false, sent, result});
        };
        events.stopRequested = [this] { return stop_.load(); };
        // The policy keeps only a pointer; `events` is local to this block and outlives the
        // RunRollout call.
        policy.events = &events;
        const std::vector<TargetResult> results = RunRollout(operation, targets, input->input, policy);
        // The final word on every row: skipped and refused ones were never started, and the wait for
        // terminals to come back adds to the finished ones.
        for (std::size_t i = 0; i < results.size(); ++i) {
          // Results come in target order: with rows {4, 7}, results[1] belongs to list row 7.
          last.rows.push_back(RowNews{transfers->rows[i], false, transfers->board.SentTo(i), results[i]});
        }
      } catch (const std::exception& error) {
        last.failure = Wide(error.what());
      } catch (...) {
        last.failure = L"内部错误";
      }
      // Reached after success and after a caught exception alike, so the window learns of the end
      // either way. An exception leaving the thread function would terminate the program.
      Finish(std::move(last));
    });
  } catch (const std::system_error&) {
    // No worker exists to call Finish, so the flag is cleared here; otherwise each later start
    // would be refused.
    running_ = false;
    return false;
  }
  return true;
}

// Returns an empty text once the scan has started, otherwise the message to show. The range is
// checked before Join and the resets, so a refused range leaves the previous job's news in place.
std::wstring FleetJob::StartScan(const std::wstring& rangeText, int typeIndex, std::size_t jobs) {
  if (running_) return L"任务正在运行";
  std::string error;
  const std::optional<AddressRange> range = ParseAddressRange(Narrow(rangeText), &error);
  if (!range) return L"网段格式错误: " + Wide(error);
  if (range->Count() > kMaxScanAddresses) return L"网段过大: 最多 65536 个地址";
  Join();
  stop_ = false;
  news_ = JobNews{};
  // Without this TakeNews would go on looking at the transfers of the last roll-out.
  transfers_.reset();
  const std::size_t types = std::size(kDeviceTypes);
  const std::string code = typeIndex >= 0 && static_cast<std::size_t>(typeIndex) < types
                               ? std::string(kDeviceTypes[typeIndex].code)
                               : std::string(kDefaultDeviceTypeCode);
  running_ = true;
  try {
    worker_ = std::thread([this, range = *range, code, jobs] {
      JobNews last;
      try {
        const SweepResult sweep = SweepRange(range, code, std::max<std::size_t>(jobs, 1));
        // Addresses are gathered in `last` and reach the window together with the end of the job,
        // not one at a time.
        for (const std::string& ip : sweep.found) {
          ListedTarget listed;
          listed.target.source = "scan";
          listed.target.ip = ip;
          listed.target.typeCode = code;
          ValidateTarget(listed.target, false);
          last.found.push_back(std::move(listed));
        }
      } catch (const std::exception& failure) {
        last.failure = Wide(failure.what());
      } catch (...) {
        last.failure = L"内部错误";
      }
      Finish(std::move(last));
    });
  } catch (const std::system_error&) {
    running_ = false;
    return L"无法启动扫描";
  }
  return std::wstring();
}

// Runs on the worker as its last step. The final rows are appended behind the news not yet taken,
// so a window that applies them in order ends on the final state.
void FleetJob::Finish(JobNews&& last) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (RowNews& row : last.rows) news_.rows.push_back(std::move(row));
    for (ListedTarget& found : last.found) news_.found.push_back(std::move(found));
    news_.failure = std::move(last.failure);
    news_.ended = true;
    running_ = false;
  }
  // Posted after the lock is released, so TakeNews does not find it held by this thread. Posting
  // does not wait for the window, which may itself be waiting in Join.
  PostMessageW(window_, endMessage_, 0, 0);
}

// Hands over everything gathered since the last call and adds a byte count for each upload in
// flight that has moved.
JobNews FleetJob::TakeNews() {
  JobNews taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken = std::move(news_);
    // Moving does not clear plain flags such as `ended`, which would otherwise be reported again
    // by the next call.
    news_ = JobNews{};
    if (transfers_ && !taken.ended) {
      for (const auto& [index, row] : transfers_->active) {
        const std::int64_t sent = transfers_->board.SentTo(index);
        // A row seen for the first time starts at 0 here, so an upload that has sent nothing yet
        // adds no news.
        std::int64_t& last = transfers_->last[row];
        if (sent != last) {
          last = sent;
          taken.rows.push_back(RowNews{row, false, sent, std::nullopt});
        }
      }
    }
  }
  // `ended` is set in the worker's last locked block, so this join waits at most for the message
  // to be posted.
  if (taken.ended) Join();
  return taken;
}

// A path whose format is not recognised is written as CSV. An empty return means the report was
// written.
std::wstring ExportReport(const std::wstring& path, Operation operation, const std::vector<TargetResult>& results) {
  const std::string narrowPath = Narrow(path);
  const ReportFormat format = ChooseReportFormat(narrowPath, "").value_or(ReportFormat::Csv);
  const std::string error = WriteReport(narrowPath, format, operation, results);
  return error.empty() ? std::wstring() : Wide(error);
}

}  // namespace fleet
