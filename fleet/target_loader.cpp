// Reading the installer's target list and the --ip options into checked targets.
#include "target_loader.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "csv.h"
#include "header_cell.h"
#include "target_validation.h"

using protocol::Expected;
using protocol::Failure;

namespace {

// The values double as positions in the index array that ReadTargetList fills and TargetFromRow
// reads, so they must stay consecutive from 0, with kColumnCount last as the array's size.
enum Column {
  kIp, kType, kArea, kBuilding, kUnit, kRoom, kDeviceNumber,
  kUnlockLevel, kUnlockDelay, kSensorMode, kSensorDelay, kColumnCount
};

struct ColumnName {
  Column column;
  std::string_view name;
};

// ColumnOf compares these exactly with what NormalizeHeader returns, so a new name must be added
// in that normalized form. Names that share a column are synonyms: a header with both "ip" and "ip
// address" names kIp twice and is refused.
constexpr ColumnName kColumnNames[] = {
    {kIp, "ip"},           {kIp, "ip address"},          {kIp, "设备ip"},         {kIp, "终端ip"},
    {kType, "type"},       {kType, "device type"},       {kType, "设备类型"},     {kArea, "area"},
    {kArea, "区"},         {kBuilding, "building"},      {kBuilding, "栋"},       {kUnit, "unit"},
    {kUnit, "单元"},       {kRoom, "room"},              {kRoom, "房号"},         {kDeviceNumber, "device number"},
    {kDeviceNumber, "device"}, {kDeviceNumber, "设备编号"},
    {kUnlockLevel, "unlock level"}, {kUnlockLevel, "开锁电平"}, {kUnlockDelay, "unlock delay"},
    {kUnlockDelay, "开锁延时"}, {kSensorMode, "sensor mode"}, {kSensorMode, "门磁控制"},
    {kSensorDelay, "sensor delay"}, {kSensorDelay, "门磁延时"},
};

// An unknown heading gives nullopt, which ReadTargetList skips; that is how other columns are
// ignored.
std::optional<Column> ColumnOf(std::string_view cell) {
  const std::string name = NormalizeHeader(cell);
  for (const ColumnName& entry : kColumnNames) {
    if (name == entry.name) return entry.column;
  }
  return std::nullopt;
}

// The caller must have found an ip column. A bad row still comes back as a target, carrying its
// error, so one bad row does not stop the list.
Target TargetFromRow(const CsvRecord& record, const std::array<int, kColumnCount>& index, std::size_t headerWidth,
                     std::string_view fileLabel, const TargetRequest& request) {
  Target target;
  target.source = RowSource(fileLabel, record.line);
  target.line = record.line;
  target.address = request.defaultAddress;
  // Three outcomes: null when the header lacks the column, an empty string when the row is too
  // short to reach it, else the cell. With three header columns and a row of two fields, the third
  // column reads as empty, not as missing.
  auto cell = [&](Column column) -> const std::string* {
    const int at = index[column];
    if (at < 0) return nullptr;
    // Static, because its address is returned and used after the lambda has ended.
    static const std::string kMissing;
    return static_cast<std::size_t>(at) < record.fields.size() ? &record.fields[at] : &kMissing;
  };
  // The pointer needs no null test: ReadTargetList returns NoIpColumn before any row is read.
  target.ip = *cell(kIp);
  const std::string* type = cell(kType);
  target.typeCode = type != nullptr && !type->empty() ? *type : request.defaultType;
  std::pair<Column, std::string*> parts[] = {
      {kArea, &target.address.area}, {kBuilding, &target.address.building}, {kUnit, &target.address.unit},
      {kRoom, &target.address.room}, {kDeviceNumber, &target.address.deviceNumber},
  };
  // Unlike the type, an empty address cell replaces the default: with default area "1" and an
  // empty area cell the area becomes empty. Only a column absent from the header leaves the
  // default in place.
  for (auto& [column, part] : parts) {
    if (const std::string* value = cell(column)) *part = *value;
  }
  // Only a filled field beyond the header counts, so trailing commas do no harm. With a header of
  // 3 and a row of 5 whose last field is filled, the fault says 5 fields against 3. The return
  // comes before validation, since cells may have shifted and the IP could be blamed wrongly.
  for (std::size_t i = headerWidth; i < record.fields.size(); ++i) {
    if (!record.fields[i].empty()) {
      TargetFault fault;
      fault.problem = TargetProblem::ExtraFields;
      fault.count = record.fields.size();
      fault.limit = headerWidth;
      Refuse(target, std::move(fault));
      return target;
    }
  }
  ValidateTarget(target, request.needsAddress);
  // Kept as typed whatever the job: the fleet window imports a list before it knows the job.
  const std::pair<Column, DoorField> doorColumns[] = {{kUnlockLevel, DoorField::UnlockLevel},
                                                      {kUnlockDelay, DoorField::UnlockDelay},
                                                      {kSensorMode, DoorField::SensorMode},
                                                      {kSensorDelay, DoorField::SensorDelay}};
  for (const auto& [column, field] : doorColumns) {
    if (const std::string* value = cell(column)) DoorTextOf(target.doorCells, field) = *value;
  }
  // Must follow ValidateTarget: ResolveDoor leaves a target that already has an error alone, so
  // the first problem is the one reported.
  if (request.needsDoor) ResolveDoor(target, target.doorCells, request.defaultDoor);
  return target;
}

}  // namespace

// TargetsFileOf strips exactly this ending to get the file name back, so both depend on the same
// form.
std::string RowSource(std::string_view file, std::size_t line) {
  return std::string(file) + " line " + std::to_string(line);
}

std::string TargetsFileOf(const Target& target) {
  if (target.line == 0) return {};
  const std::string suffix = RowSource("", target.line);
  const std::string& source = target.source;
  // The size test comes first so that the subtraction cannot wrap around; a source that is nothing
  // but the ending also gives an empty name.
  if (source.size() <= suffix.size() || source.compare(source.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return {};
  }
  return source.substr(0, source.size() - suffix.size());
}

std::vector<std::string> TargetsFilesOf(const std::vector<Target>& targets) {
  std::vector<std::string> files;
  for (const Target& target : targets) {
    std::string file = TargetsFileOf(target);
    if (!file.empty() && std::find(files.begin(), files.end(), file) == files.end()) files.push_back(std::move(file));
  }
  return files;
}

// The first record that is not blank is the header. A fault concerns the list as a whole and
// leaves targets empty; a bad row sets no fault and only marks its own target.
TargetList ReadTargetList(std::string_view text, std::string_view fileLabel, const TargetRequest& request) {
  TargetList list;
  ListFault& fault = list.fault;
  const CsvReading csv = ReadCsv(text);
  if (csv.unclosedQuoteLine > 0) {
    fault = {ListProblem::UnclosedQuote, csv.unclosedQuoteLine, {}};
    return list;
  }
  const std::vector<CsvRecord>& records = csv.records;
  auto row = records.begin();
  while (row != records.end() && IsBlankRecord(*row)) ++row;
  if (row == records.end()) {
    // Said plainly: an empty list is most often the wrong file or one saved before it was filled in.
    fault.problem = records.empty() ? ListProblem::Empty : ListProblem::OnlyBlankLines;
    return list;
  }
  std::array<int, kColumnCount> index;
  // -1 marks an absent column, because 0 is a real position.
  index.fill(-1);
  for (std::size_t i = 0; i < row->fields.size(); ++i) {
    const std::optional<Column> column = ColumnOf(row->fields[i]);
    if (!column) continue;
    if (index[*column] >= 0) {
      fault = {ListProblem::ColumnNamedTwice, row->line, row->fields[i]};
      return list;
    }
    index[*column] = static_cast<int>(i);
  }
  if (index[kIp] < 0) {
    fault = {ListProblem::NoIpColumn, row->line, {}};
    return list;
  }
  // Counts unrecognized columns too, so a cell beneath an ignored heading is not taken for an
  // extra field.
  const std::size_t headerWidth = row->fields.size();
  for (++row; row != records.end(); ++row) {
    if (IsBlankRecord(*row)) continue;
    list.targets.push_back(TargetFromRow(*row, index, headerWidth, fileLabel, request));
  }
  // Refused rows are in the list as well, so this means that nothing but blank lines followed the
  // header.
  if (list.targets.empty()) {
    fault.problem = ListProblem::OnlyHeader;
    return list;
  }
  RefuseDuplicates(list.targets);
  return list;
}

std::string ListFaultText(const ListFault& fault, std::string_view fileLabel) {
  const std::string file(fileLabel);
  const std::string atLine = file + " line " + std::to_string(fault.line);
  switch (fault.problem) {
    case ListProblem::None: return std::string();
    case ListProblem::UnclosedQuote: return file + ": line " + std::to_string(fault.line) + ": a quoted field is not closed";
    case ListProblem::Empty: return file + ": empty (no header row, no terminal rows)";
    case ListProblem::OnlyBlankLines: return file + ": only blank lines (no header row, no terminal rows)";
    case ListProblem::ColumnNamedTwice: return atLine + ": column '" + fault.text + "' is named twice";
    case ListProblem::NoIpColumn:
      return atLine + ": the header names no ip column (columns: ip, type, area, building, unit, room, device number)";
    case ListProblem::OnlyHeader: return file + ": no terminal rows (only a header)";
  }
  return std::string();
}

LoadedTargets ParseTargetList(std::string_view text, std::string_view fileLabel, const TargetRequest& request) {
  TargetList list = ReadTargetList(text, fileLabel, request);
  if (list.fault.problem != ListProblem::None) return Failure{ListFaultText(list.fault, fileLabel)};
  return std::move(list.targets);
}

// The --ip targets are checked first, yet a file that cannot be used makes the whole call fail and
// drops them.
LoadedTargets LoadTargets(const TargetRequest& request) {
  std::vector<Target> targets;
  for (std::size_t i = 0; i < request.ips.size(); ++i) {
    Target target;
    target.source = "--ip #" + std::to_string(i + 1);
    target.ip = request.ips[i];
    target.typeCode = request.defaultType;
    target.address = request.defaultAddress;
    ValidateTarget(target, request.needsAddress);
    // Empty cells make each door field take the job's value.
    if (request.needsDoor) ResolveDoor(target, DoorTexts{}, request.defaultDoor);
    targets.push_back(std::move(target));
  }
  if (request.targetsFile.empty()) {
    RefuseDuplicates(targets);
    return targets;
  }

  // The path is taken as UTF-8 on every platform, and binary mode hands ReadCsv the line ends as
  // they are in the file.
  std::ifstream file(std::filesystem::u8path(request.targetsFile), std::ios::binary);
  if (!file) {
    return Failure{request.targetsFile + ": cannot be read"};
  }
  std::ostringstream text;
  text << file.rdbuf();
  LoadedTargets rows = ParseTargetList(text.str(), request.targetsFile, request);
  if (!rows) return rows;
  for (Target& target : *rows) targets.push_back(std::move(target));
  RefuseDuplicates(targets);
  return targets;
}
