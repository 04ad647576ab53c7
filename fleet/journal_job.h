// What a journal keeps of its job: the record a resume runs again (operation or plan, inputs, file stamps,
// targets, ports, policy), and the helpers that fill it in as a job begins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commission.h"
#include "commission_plan.h"
#include "operation_inputs.h"
#include "operations.h"
#include "rollout.h"
#include "target.h"
#include "terminal_ports.h"

// The upgrade file as it was when the job began.
struct FileStamp {
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
};

// Everything a resume needs to run the same job again.
struct JobRecord {
  Operation operation = Operation::Verify;  // a single operation's job (not read for a commission)
  // A commission: its plan (inputs.file is then the software image, the door texts the job's door values,
  // each target's own door parameters come with it).
  std::optional<Plan> plan;
  std::string networkFile;                // a commission's network table
  std::optional<FileStamp> networkStamp;  // the same, as it was when the job began
  InputTexts inputs;                  // the file's path, the door texts, the card number
  std::optional<FileStamp> file;      // upgrades (a commission: its software image)
  std::vector<Target> targets;        // as checked, refused ones included
  std::uint16_t commandPort = protocol::kCommandPort;
  std::uint16_t messagePort = protocol::kMessagePort;
  RolloutPolicy policy;               // as the job began; stop and journalFailed are each run's own
};

// How far a job is, as `halvanectl jobs` lists it; an end record keeps it as a run ends.
struct JobCounts {
  std::size_t done = 0;     // need nothing more: succeeded, and came back when the job waited for that
  std::size_t notDone = 0;  // failed, not run, refused, or not seen back
  std::size_t refused = 0;  // of those not done, the ones never sent anything: no resume can do them
  std::size_t total = 0;
  // Nothing is left that a resume could do.
  bool Finished() const { return notDone == refused; }
};

// The stamp of an upgrade file's bytes, as the record keeps it.
FileStamp StampOf(const std::vector<std::uint8_t>& bytes);

// A commission's record as halvanectl and the fleet window both begin it: the plan, the inputs as typed
// (inputs.file: the software image; the door texts: the job's values), the network table's path, and the
// stamps of the files loaded into input. The caller adds the targets, ports and policy.
JobRecord CommissionRecord(const Plan& plan, const InputTexts& inputs, const std::string& networkFile,
                           const CommissionInput& input);

// What a job's journal calls a commission, where a single operation's job has the operation's name.
inline constexpr std::string_view kCommissionJobName = "commission";
// What a job's journal calls it: the operation's name, or "commission".
std::string JobName(const JobRecord& job);
