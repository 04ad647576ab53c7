// One row of the fleet window's list: the terminal, where it came from, and what the last job did to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fleet/fleet_job.h"

namespace app {

enum Column : std::size_t {
  kColNumber, kColIp, kColType, kColAddress, kColSource, kColStatus, kColResult, kColProgress, kColTime, kColBack,
  kColFinished, kColumnCount
};

// The column headers, in column order.
extern const std::array<const wchar_t*, kColumnCount> kColumnTitles;

struct FleetRow {
  ListedTarget listed;
  bool running = false;                // started and not yet finished
  std::optional<TargetResult> result;  // the last job's outcome for this row
  Operation operation = Operation::Verify;  // the operation that produced `result` (set with it)
  std::int64_t sent = 0;               // bytes of the last upload
  std::int64_t fileSize = 0;           // bytes each upload of the last job sends (0: no upload)
  bool Bad() const { return !listed.target.error.empty(); }
};

using RowTexts = std::array<std::wstring, kColumnCount>;
using ColumnTexts = std::array<std::vector<std::wstring>, kColumnCount>;

// What the list shows for the row at position `index`; `fields` are the window's address fields.
RowTexts TextsOf(const FleetRow& row, std::size_t index, const AddressParts& fields);

// "12.5 MiB / 64.0 MiB" while or after an upload; "已完成（之前）" for a row done by an earlier run of a
// resumed job (nothing moved now); else empty.
std::wstring ProgressText(const FleetRow& row);
// The dialog's result words with the code: "系统验证成功! (0)".
std::wstring ResultText(const TargetResult& result);
// Per column, the texts a job of this operation may give its rows, each with the widest code or count it
// can carry: the window sizes the columns by them before the job starts.
ColumnTexts TextsAJobShows(Operation operation);
// The row's state in a word: 待执行, 执行中, 成功, 失败, 跳过, 无效.
std::wstring StatusText(const FleetRow& row);

// The report of the list: each row with the operation that produced its result; a row never run as not
// run, a bad row as refused with its fault.
std::vector<ReportRecord> ReportRecordsOf(const std::vector<FleetRow>& rows);

}  // namespace app
