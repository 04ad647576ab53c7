// The fleet window's list as data, without a window: each row's terminal and latest result, the words its
// columns show, the list's counts and status line, and its report. UTF-8; the window converts at its edge.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commission.h"
#include "operations.h"
#include "report_writer.h"
#include "scan.h"
#include "target.h"
#include "target_result.h"

// One terminal of the list, as the engine sees it, and which address parts its list row gave (area,
// building, unit, room, device number); the parts it did not give come from the window's fields.
struct ListedTarget {
  Target target;
  std::array<bool, 5> ownAddress{};
};

// The five parts in the order of ListedTarget::ownAddress.
std::array<std::string*, 5> PartsOf(AddressParts& parts);
// The target with the window's fields standing in for the address parts its row did not give.
Target TargetWithFields(const ListedTarget& listed, const AddressParts& fields);
// The target as a job sends to it: TargetWithFields, then the checks the operation needs (the address only
// for set-address).
Target TargetForJob(const ListedTarget& listed, const AddressParts& fields, Operation operation);
// "0101010101012" and the like: the address text set-address would send, or why there is none.
std::string AddressWordsFor(const ListedTarget& listed, const AddressParts& fields);

enum Column : std::size_t {
  kColNumber, kColIp, kColType, kColAddress, kColSource, kColStatus, kColResult, kColProgress, kColTime, kColBack,
  kColFinished, kColumnCount
};

// The column headers, in column order.
extern const std::array<std::string_view, kColumnCount> kColumnTitles;

// A row's commissioning (一键开通): the plan it runs and what each step did so far.
struct RowCommission {
  Plan plan;
  CommissionResult result;      // a step per step of the plan, as far as known
  std::optional<Step> current;  // the step under way
};

struct FleetRow {
  ListedTarget listed;
  bool running = false;                // started and not yet finished
  std::optional<TargetResult> result;  // the last job's outcome for this row
  Operation operation = Operation::Verify;  // the operation that produced `result` (set with it)
  std::int64_t sent = 0;               // bytes of the last upload
  std::int64_t fileSize = 0;           // bytes each upload of the last job sends (0: no upload)
  // Set when the last job was a commission: `result` then sums its steps up (CommissionSummary).
  std::optional<RowCommission> commission;
  bool Bad() const { return !listed.target.error.empty(); }
};

// Appends a row per target whose address is not listed yet; returns how many were already listed. Addresses
// compare as numbers (127.0.0.01 is 127.0.0.1): two rows of one terminal would get two exchanges at once.
// Targets without a good address are appended, to show why, and so are bad targets whose address only
// earlier targets of the same call hold (a row the loader refused as a duplicate of an earlier row of its
// file): they are never run.
std::size_t AppendUnlisted(std::vector<FleetRow>& rows, std::vector<ListedTarget> targets);

// Where an address text sorts in address order: by its number (127.0.0.9 before 127.0.0.10, 127.0.0.01 as
// 127.0.0.1); a text that names no address is 0, before every address.
std::uint64_t AddressOrderKey(std::string_view ip);

// What PlaceUnlisted did to the list.
struct PlacedRows {
  std::size_t alreadyListed = 0;
  std::size_t firstChanged = 0;      // rows from here on are new or have moved; rows.size() when none
  std::vector<std::size_t> placeOf;  // for each row the list held before, its place now
};
// AppendUnlisted, each new row then put at its place in address order among rows[first...], which are in that
// order and stay so (a scan's rows, which arrive in the order the terminals answer); rows before `first` keep
// their places.
PlacedRows PlaceUnlisted(std::vector<FleetRow>& rows, std::size_t first, std::vector<ListedTarget> targets);

using RowWords = std::array<std::string, kColumnCount>;
using ColumnWords = std::array<std::vector<std::string>, kColumnCount>;

// What the list shows for the row at position `index`; `fields` are the window's address fields.
RowWords RowWordsOf(const FleetRow& row, std::size_t index, const AddressParts& fields);
// The row's state in a word: 待执行, 执行中, 成功, 失败, 跳过, 无效.
std::string StateWord(const FleetRow& row);
// "12.5 MiB / 64.0 MiB" while or after an upload; "已完成（之前）" for a row done by an earlier run of a
// resumed job (nothing moved now); else empty.
std::string ProgressWords(const FleetRow& row);
// Per column, the words a job of this operation may give its rows, each with the widest code or count it
// can carry: the window sizes the columns by them before the job starts.
ColumnWords WidestWordsOf(Operation operation);

// A commission's row as one result: its status (succeeded once every step is), the step its plan got to (the
// last that ran, or the first the job cut short) with its code and words, when it ended, back or missing.
TargetResult CommissionSummary(const RowCommission& commission);
// A commission step's news on its row: started, or finished (its result in the plan's place); the row
// runs from its first step's start until a step fails or its last step ends.
void NoteStepStarted(FleetRow& row, Step step);
void NoteStepFinished(FleetRow& row, const StepResult& step);
// "3/6 时间同步": the step a commission's row is on, or ended on: after a stop the first step not done, not
// the plan's last.
std::string StepProgressWords(const RowCommission& commission, bool running);

// The list's rows by their own latest result: bad rows are refused, rows not yet done (or running) left.
struct ListCounts {
  std::size_t done = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  std::size_t refused = 0;
  std::size_t left = 0;
  std::size_t inDoubt = 0;  // sent by an earlier run cut short, not sent again
  bool operator==(const ListCounts& other) const;
};
ListCounts CountList(const std::vector<FleetRow>& rows);

// What the status line tells of a roll-out: the list's counts, the running job's bytes, and its files.
struct RolloutFacts {
  bool running = false;
  bool stopping = false;
  ListCounts counts;
  std::int64_t fileSize = 0;   // bytes each upload sends; 0: the job sends no file
  std::int64_t bytesSent = 0;  // by the job's rows so far
  double seconds = 0;          // since the job started
  std::string journalName;     // the job's journal, once made
  std::string exportedName;    // the report exported since
};
// "完成 3，失败 1，跳过 0，无效 0，剩余 2；已发送 1.0 MiB，512.0 KiB/s；日志 x.journal".
std::string RolloutStatusLine(const RolloutFacts& facts);
// The counts part alone, which changes the line at once while bytes and rates change it at most twice a second.
std::string CountsWords(const RolloutFacts& facts);

// What the status line tells of a scan.
struct ScanFacts {
  bool running = false;
  bool stopping = false;
  std::uint64_t probed = 0;        // addresses whose first probe has ended, those without route included
  std::uint64_t total = 0;
  std::uint64_t secondProbed = 0;  // the second pass over the addresses that gave no answer: so far,
  std::uint64_t secondTotal = 0;   // of so many (0: none yet)
  std::uint64_t withoutRoute = 0;  // this PC has no route to them: never probed (known before the scan)
  std::size_t found = 0;           // answered, those already listed included
  std::size_t alreadyListed = 0;   // of them, already in the list: not added again
  std::optional<SweepResult> ended;  // once the scan is over: how every address ended
};
// "正在扫描：已探测 100 / 256 个地址，找到 3 台"; at the end the counts of the other addresses and, when the scan
// could not probe every address truly, how many and why.
std::string ScanStatusLine(const ScanFacts& facts);

// The job's share done, in thousandths: an upload's bytes, otherwise its terminals.
int JobProgressPermille(std::size_t jobRows, std::size_t remaining, std::int64_t fileSize, std::int64_t bytesSent);

// The job whose record the window writes: its operation and when it began (a commission: its plan).
struct RecordedJob {
  Operation operation = Operation::Verify;
  std::chrono::system_clock::time_point began;
};

// The report of the list: each row with the operation that produced its result; a row never run as not
// run; a bad row as refused with its fault, by the job and at its start, as halvanectl's report has the
// targets a job refuses (with no job: by none, now). Each row gives its type's code, as a job's rows do.
std::vector<ReportRecord> ReportRecordsOf(const std::vector<FleetRow>& rows,
                                          const std::optional<RecordedJob>& job = std::nullopt);
// The report of the list after a commission: each row with every step of the plan, its own result when it
// ran that plan, else not run; a bad row refused at the job's start.
std::vector<CommissionResult> CommissionRecordsOf(const std::vector<FleetRow>& rows, const Plan& plan,
                                                  std::chrono::system_clock::time_point began);
