// The fleet window's inputs made ready for a job, portable and tested without a window: the list imported,
// a terminal added, the shared inputs checked (the window's words for what is wrong), and an interrupted
// job's journal opened to run the rest. Paths and texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commission.h"
#include "expected.h"
#include "journal.h"
#include "list_rows.h"
#include "operation_inputs.h"
#include "operations.h"
#include "resumed_rows.h"
#include "rollout.h"
#include "target.h"
#include "target_result.h"
#include "terminal_ports.h"

// The same list halvanectl reads: UTF-8 with or without BOM, CRLF or LF, Chinese or English headers.
// Good and bad rows alike, a bad one carrying its reason; a failure when the file as a whole cannot be used.
protocol::Expected<std::vector<ListedTarget>> ImportTargetList(const std::string& path);
// One terminal typed into the window; typeIndex is the entry of the dialog's device-type list.
ListedTarget AddedTarget(const std::string& ip, int typeIndex);

// What the window's input fields hold when 开始 is pressed; each job takes those its operation or plan needs.
struct InputFields {
  std::string softwarePath;
  std::string networkPath;
  int unlockLevel = -1;  // list entry, -1: none
  std::string unlockDelay;
  int sensorMode = -1;
  std::string sensorDelay;
  std::string cardNumber;
};

// The job's shared input as checked, the journal records it and the exchanges send it; never changed once
// made, so the window and a job's thread may both hold it. An upgrade file read at resume lives here, so that
// OperationInput::file keeps pointing at it; one still to be read is read by the job's thread.
struct PreparedInput {
  Operation operation = Operation::Verify;
  InputTexts texts;
  std::optional<FileStamp> stamp;
  OperationInput input;
  std::vector<std::uint8_t> file;
  bool loaded = false;            // false: the upgrade file is still to be read, by the job's thread
  std::int64_t expectedSize = 0;  // the file's size when it was checked
};

// The job's input when the fields pass, else the window's words for what is wrong.
protocol::Expected<std::shared_ptr<const PreparedInput>> CheckOperationInput(Operation operation,
                                                                           const InputFields& fields);
// Bytes each target of the job receives: the upgrade file's size, 0 for the other operations.
std::int64_t UploadSize(const PreparedInput& input);

struct RolloutSettings {
  std::size_t jobs = 16;
  std::size_t canary = 0;
  std::size_t haltAfter = 0;
  unsigned waitBackSeconds = 0;
};
// The window's settings as the engine's policy: the wait's first delay is half the wait, at most 5 s.
RolloutPolicy PolicyOf(const RolloutSettings& settings);

// The job's shared inputs when the fields pass (the files only looked at: the job reads them), else the
// window's words for what is wrong.
struct CheckedCommission {
  Plan plan;
  InputTexts texts;         // file: the software image; the door texts: the job's values
  std::string networkPath;
  std::int64_t softwareSize = 0;
};
// A commission (一键开通) of plan.
protocol::Expected<CheckedCommission> CheckCommissionInput(const Plan& plan, const InputFields& fields);
// The target as a commission sends to it: the address checked when the plan sets it, the door parameters
// from the row's own cells over the job's values when the plan sets doors.
Target TargetForCommission(const ListedTarget& listed, const AddressParts& fields, const CheckedCommission& job);

// An interrupted job read back from its journal, ready to run the rest: a single operation's or a
// commission's, whose files were read and checked against the journal's stamps.
struct JournaledJob {
  Operation operation = Operation::Verify;             // a single operation's job
  std::optional<CheckedCommission> commission;         // a commission's plan and inputs (operation unused)
  std::vector<Target> targets;                         // the job's targets, as they were checked
  std::vector<std::optional<TargetResult>> earlier;    // a single operation's, per target: its success (or doubt)
  std::vector<CommissionResult> commissionEarlier;     // a commission's, per target: the steps it finished
  std::shared_ptr<const PreparedInput> input;          // a single operation's
  std::shared_ptr<const CommissionInput> commissionFiles;  // a commission's
  ResumedRows shown;                                   // the list the window shows for it, and the question's counts
  std::int64_t fileSize = 0;                           // bytes each upload sends (0: none)
  RolloutSettings settings;                           // as the job began (jobs: the window's own)
  RolloutPolicy policy;                               // the same, with its exchange rules as they were
  protocol::TerminalPorts ports;                      // the ports its terminals are reached on
  std::string path;
  // Held from before the journal was read until the resumed job ends: no other job or resume runs it meanwhile.
  std::shared_ptr<JournalWriter> journal;
};
// Why not (in the window's words) when the journal cannot be resumed.
protocol::Expected<JournaledJob> OpenJournal(const std::string& path);
