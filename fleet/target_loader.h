// The terminals named with --ip and --targets FILE, each checked, in the order the user gave them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "expected.h"
#include "target.h"

struct TargetRequest {
  std::vector<std::string> ips;  // --ip, in order
  std::string targetsFile;       // --targets, or empty
  std::string defaultType;       // --type: code or name
  AddressParts defaultAddress;   // --area … --device-number, for targets whose list has no such column
  bool needsAddress = false;     // the operation sends an address text (set-address)
  bool needsDoor = false;        // the job sets door parameters (a commission with its door step)
  DoorTexts defaultDoor;         // the job's door values, for rows without a cell of their own
};

// The targets, good and bad alike (a bad one carries its error); or why the list as a whole could not be
// read, and then nothing is run.
using LoadedTargets = protocol::Expected<std::vector<Target>>;

// The --ip targets first, then the rows of the targets file; a second target with the same address is
// refused as a duplicate of the first.
LoadedTargets LoadTargets(const TargetRequest& request);

// The rows of a targets list. Its header names the columns (any order, any case): ip (required), type,
// area, building, unit, room, device number, or the dialog's labels 设备IP, 设备类型, 区, 栋, 单元, 房号,
// 设备编号; for a job that sets doors also unlock level, unlock delay, sensor mode, sensor delay, or 开锁电平,
// 开锁延时, 门磁控制, 门磁延时 (an empty cell takes the job's value). Other columns are ignored. An empty type cell takes the default type; a missing address
// column takes the default part. Blank lines are skipped. A list with no terminal rows (empty, blank, only a
// header) is refused with words that say which.
LoadedTargets ParseTargetList(std::string_view text, std::string_view fileLabel, const TargetRequest& request);

// Why a targets list as a whole cannot be used, typed for each front end's words.
enum class ListProblem {
  None,
  UnclosedQuote,     // line: where the quoted field starts
  Empty,             // no header row, no terminal rows
  OnlyBlankLines,
  ColumnNamedTwice,  // line: the header's; text: the header cell
  NoIpColumn,        // line: the header's
  OnlyHeader,        // no terminal rows
};

struct ListFault {
  ListProblem problem = ListProblem::None;
  std::size_t line = 0;
  std::string text;
};

struct TargetList {
  std::vector<Target> targets;  // good and bad rows alike; none when fault says the list cannot be used
  ListFault fault;
};

// ParseTargetList's reading, with a typed fault instead of words.
TargetList ReadTargetList(std::string_view text, std::string_view fileLabel, const TargetRequest& request);
// halvanectl's words for a list fault: "building.csv line 1: column 'ip' is named twice".
std::string ListFaultText(const ListFault& fault, std::string_view fileLabel);

// "building.csv line 7": where a row of a targets file is named, in messages and in the results.
std::string RowSource(std::string_view file, std::size_t line);
// The targets file a target was read from (its source less " line N"); empty for one named otherwise.
std::string TargetsFileOf(const Target& target);
// The targets files of these targets, each once, in order.
std::vector<std::string> TargetsFilesOf(const std::vector<Target>& targets);
