// Reading the access-card roster row by row, each bad row refused with its line and reason, and writing it
// back for the window's export.
#include "card_roster.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "card_number.h"
#include "csv.h"
#include "header_cell.h"
#include "ipv4_text.h"
#include "message_channel.h"
#include "target_validation.h"
#include "utf_text.h"
#include "window_words.h"

namespace {

// The values index both ReadRoster's position table and kExportHeader, so their order has to match
// that header's. kRosterColumnCount stays last because it sizes both arrays.
enum RosterColumn { kColNumber, kColArea, kColBuilding, kColUnit, kColRoom, kColHolder, kColNote, kColDoors, kRosterColumnCount };

struct RosterColumnName {
  RosterColumn column;
  std::string_view name;  // as NormalizeHeader leaves it
};

// Several spellings may lead to one column. Each name has to be in the form NormalizeHeader
// produces, or it never matches, and each name in kExportHeader has to appear here too, or
// ReadRoster would refuse an exported roster as having an unknown column.
constexpr RosterColumnName kRosterColumnNames[] = {
    {kColNumber, "card"},       {kColNumber, "card number"}, {kColNumber, "card no"}, {kColNumber, "卡号"},
    {kColArea, "area"},         {kColArea, "区"},            {kColBuilding, "building"}, {kColBuilding, "栋"},
    {kColUnit, "unit"},         {kColUnit, "单元"},          {kColRoom, "room"},         {kColRoom, "房号"},
    {kColHolder, "holder"},     {kColHolder, "持卡人"},      {kColNote, "note"},         {kColNote, "备注"},
    {kColDoors, "doors"},       {kColDoors, "door"},         {kColDoors, "门口机"},
};

// The header RosterText writes, in its column order.
constexpr std::string_view kExportHeader[kRosterColumnCount] = {"卡号", "区", "栋", "单元", "房号", "持卡人", "备注", "门口机"};

// What separates the doors of one cell: ";" as the header says, and what else a person types between
// addresses (a comma in a quoted cell, blanks, the full-width forms of a Chinese keyboard).
constexpr std::string_view kDoorSeparators[] = {";", ",", " ", "\t", "；", "，", "　"};

std::optional<RosterColumn> RosterColumnOf(std::string_view cell) {
  const std::string name = NormalizeHeader(cell);
  for (const RosterColumnName& entry : kRosterColumnNames) {
    if (name == entry.name) return entry.column;
  }
  // An empty cell ends here too, since no entry has an empty name.
  return std::nullopt;
}

// The doors of a cell, each as written, in order.
std::vector<std::string> DoorsOf(const std::string& cell) {
  std::vector<std::string> doors;
  std::string door;
  for (std::size_t at = 0; at < cell.size();) {
    std::size_t separator = 0;
    for (const std::string_view mark : kDoorSeparators) {
      if (cell.compare(at, mark.size(), mark) == 0) separator = mark.size();
    }
    if (separator == 0) {
      door += cell[at++];
      continue;
    }
    if (!door.empty()) doors.push_back(std::move(door));
    // A moved-from string has no guaranteed content, so it is emptied before the next door is
    // collected.
    door.clear();
    at += separator;
  }
  // The last door usually has no separator after it to close it.
  if (!door.empty()) doors.push_back(std::move(door));
  return doors;
}

// A set card means the row is good. Test card and not fault.problem, which holds EmptyNumber by
// default even for a good row.
struct RowReading {
  std::optional<RosterCard> card;
  RosterRowFault fault;
};

// One row: its cells read into a card, or its first fault. earlier: the numbers of the rows before it.
RowReading ReadRow(const CsvRecord& record, const std::array<int, kRosterColumnCount>& index, std::size_t headerWidth,
                   const std::unordered_map<std::string, std::size_t>& earlier) {
  // The checks run in a fixed order (surplus fields, number, duplicate, room, doors) and the first
  // one to fail returns. ReadRoster relies on that order when it decides whether a refused row's
  // number is usable.
  RowReading reading;
  RosterRowFault& fault = reading.fault;
  fault.line = record.line;
  for (std::size_t i = headerWidth; i < record.fields.size(); ++i) {
    // Empty cells beyond the header are what spreadsheets leave after a row; text there belongs to no column.
    if (record.fields[i].empty()) continue;
    fault.problem = RosterRowProblem::ExtraFields;
    // The count covers the whole row, empty cells included: under a header of 3 names, a row of 5
    // fields with text only in the fifth reports 5 against 3.
    fault.count = record.fields.size();
    fault.limit = headerWidth;
    return reading;
  }
  // The lambda returns a reference, so the empty text it falls back on has to outlive the call. A
  // column the header does not name (-1) and a row too short to reach its column both read as
  // empty.
  static const std::string kMissing;
  auto cell = [&](RosterColumn column) -> const std::string& {
    const int at = index[column];
    return at >= 0 && static_cast<std::size_t>(at) < record.fields.size() ? record.fields[at] : kMissing;
  };
  RosterCard card;
  card.line = record.line;
  card.number = cell(kColNumber);
  if (const std::optional<RosterRowProblem> problem = CheckRosterNumber(card.number)) {
    fault.problem = *problem;
    fault.text = card.number;
    return reading;
  }
  if (const auto first = earlier.find(card.number); first != earlier.end()) {
    fault.problem = RosterRowProblem::DuplicateNumber;
    fault.firstLine = first->second;
    fault.text = card.number;
    return reading;
  }
  const std::pair<RosterColumn, AddressPart> roomColumns[] = {
      {kColArea, AddressPart::Area}, {kColBuilding, AddressPart::Building}, {kColUnit, AddressPart::Unit}, {kColRoom, AddressPart::Room}};
  bool anyRoomCell = false;
  for (const auto& [column, part] : roomColumns) {
    const std::string& text = cell(column);
    anyRoomCell = anyRoomCell || !text.empty();
    // Rows without a room, and the defaults below, depend on an empty cell passing this test.
    if (!AllDigits(text)) {
      fault.problem = RosterRowProblem::BadRoom;
      fault.part = part;
      fault.text = text;
      return reading;
    }
  }
  // With all four cells empty the card keeps no room at all, which is different from a room made
  // of defaults. One filled cell is enough to create a room, and the other three parts then come
  // from the defaults.
  if (anyRoomCell) {
    // The building list's defaults for a part left empty, as a terminal's row takes them.
    const AddressParts defaults;
    CardRoom room;
    room.area = cell(kColArea).empty() ? defaults.area : cell(kColArea);
    room.building = cell(kColBuilding).empty() ? defaults.building : cell(kColBuilding);
    room.unit = cell(kColUnit).empty() ? defaults.unit : cell(kColUnit);
    room.room = cell(kColRoom).empty() ? defaults.room : cell(kColRoom);
    card.room = std::move(room);
  }
  card.holder = cell(kColHolder);
  card.note = cell(kColNote);
  card.doors = DoorsOf(cell(kColDoors));
  // Only the form of the address is checked here, not whether such a terminal exists. One bad door
  // refuses the whole row, including its good doors.
  for (const std::string& door : card.doors) {
    if (!protocol::ParseIPv4Text(door)) {
      fault.problem = RosterRowProblem::BadDoor;
      fault.text = door;
      return reading;
    }
  }
  reading.card = std::move(card);
  return reading;
}

std::string LineWords(std::size_t line) { return "第" + std::to_string(line) + "行"; }

}  // namespace

// The parts are compared as text, so "1" and "01" are different rooms.
bool CardRoom::operator==(const CardRoom& other) const {
  return area == other.area && building == other.building && unit == other.unit && room == other.room;
}

// Length is counted in UTF-16 units, so the number has to convert before it can be measured.
// ReadRow calls this too, which keeps file rows and typed numbers under the same rules.
std::optional<RosterRowProblem> CheckRosterNumber(std::string_view number) {
  if (number.empty()) return RosterRowProblem::EmptyNumber;
  const std::optional<std::u16string> units = protocol::Utf8ToUtf16(number);
  if (!units) return RosterRowProblem::NotUtf8;
  // A card that can be added must also be deletable, or a lost one could never be revoked.
  if (CheckCardNumber(*units, false) == CardNumberCheck::TooLong || CheckCardNumber(*units, true) == CardNumberCheck::TooLong) {
    return RosterRowProblem::TooLong;
  }
  return std::nullopt;
}

// Faults work on two levels: one in the file or its header returns at once with no cards, while
// one in a row goes to refused and reading continues with the next row.
Roster ReadRoster(std::string_view text) {
  Roster roster;
  RosterFault& fault = roster.fault;
  const CsvReading csv = ReadCsv(text);
  // Lines count from 1, so 0 means that every quote was closed. This is tested first because an
  // open quote can swallow the rows after it.
  if (csv.unclosedQuoteLine > 0) {
    fault = {RosterProblem::UnclosedQuote, csv.unclosedQuoteLine, {}};
    return roster;
  }
  const std::vector<CsvRecord>& records = csv.records;
  auto row = records.begin();
  while (row != records.end() && IsBlankRecord(*row)) ++row;
  if (row == records.end()) {
    fault.problem = RosterProblem::Empty;
    return roster;
  }
  // Maps each column to its position in the header, with -1 for one not named: "note,card" gives 0
  // for kColNote and 1 for kColNumber. The fill matters because 0 is a valid position.
  std::array<int, kRosterColumnCount> index;
  index.fill(-1);
  // Empty cells after the last name are a spreadsheet's leftovers; one between names is a column unnamed.
  std::size_t headerWidth = row->fields.size();
  while (headerWidth > 0 && NormalizeHeader(row->fields[headerWidth - 1]).empty()) --headerWidth;
  for (std::size_t i = 0; i < headerWidth; ++i) {
    const std::optional<RosterColumn> column = RosterColumnOf(row->fields[i]);
    if (!column) {
      fault = {RosterProblem::UnknownColumn, row->line, row->fields[i]};
      return roster;
    }
    // Two spellings of one column collide here as well: "card,卡号" is refused at its second cell.
    if (index[*column] >= 0) {
      fault = {RosterProblem::ColumnNamedTwice, row->line, row->fields[i]};
      return roster;
    }
    index[*column] = static_cast<int>(i);
  }
  // The card number is the only column a roster must have; ReadRow reads any other absent one as
  // empty.
  if (index[kColNumber] < 0) {
    fault = {RosterProblem::NoNumberColumn, row->line, {}};
    return roster;
  }
  std::unordered_map<std::string, std::size_t> firstLines;  // every number with the row that has it first
  bool anyRow = false;
  for (++row; row != records.end(); ++row) {
    if (IsBlankRecord(*row)) continue;
    // Set before the row is judged, so a file whose rows are all refused reports those rows and
    // not OnlyHeader.
    anyRow = true;
    RowReading reading = ReadRow(*row, index, headerWidth, firstLines);
    if (reading.card) {
      // The number has to be stored before the next statement moves the card away.
      firstLines.emplace(reading.card->number, row->line);
      roster.cards.push_back(std::move(*reading.card));
    } else {
      // A refused row's number still counts as taken: its second row is named now, not once the first is
      // mended.
      if (reading.fault.problem == RosterRowProblem::BadRoom || reading.fault.problem == RosterRowProblem::BadDoor) {
        const int at = index[kColNumber];
        if (static_cast<std::size_t>(at) < row->fields.size()) firstLines.emplace(row->fields[at], row->line);
      }
      roster.refused.push_back(std::move(reading.fault));
    }
  }
  if (!anyRow) fault.problem = RosterProblem::OnlyHeader;
  return roster;
}

std::string RosterRowFaultText(const RosterRowFault& fault, std::string_view fileLabel) {
  const std::string at = std::string(fileLabel) + " line " + std::to_string(fault.line) + ": ";
  switch (fault.problem) {
    case RosterRowProblem::EmptyNumber: return at + "the card number is empty";
    case RosterRowProblem::DuplicateNumber:
      return at + "card " + fault.text + " is listed twice (first on line " + std::to_string(fault.firstLine) + ")";
    case RosterRowProblem::TooLong:
      return at + "the card number is too long to send (a card frame holds " + std::to_string(protocol::kMaxAddCardUnits) +
             " UTF-16 code units for an add, " + std::to_string(protocol::kMaxDeleteCardUnits) +
             " for a delete, with & < > \" ' counted escaped)";
    case RosterRowProblem::NotUtf8: return at + "the card number is not UTF-8 text";
    case RosterRowProblem::ExtraFields:
      return at + std::to_string(fault.count) + " fields, but the header names " + std::to_string(fault.limit);
    case RosterRowProblem::BadRoom:
      return at + std::string(AddressPartName(fault.part)) + " '" + fault.text + "' is not a number";
    case RosterRowProblem::BadDoor: return at + "door '" + fault.text + "' is no IPv4 address";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new problem lacks its words.
  return at;
}

std::string RosterFaultText(const RosterFault& fault, std::string_view fileLabel) {
  const std::string file(fileLabel);
  // Empty and OnlyHeader are set without a line, so their texts name the file alone and leave this
  // prefix unused.
  const std::string atLine = file + " line " + std::to_string(fault.line);
  switch (fault.problem) {
    case RosterProblem::None: return std::string();
    case RosterProblem::UnclosedQuote: return atLine + ": a quoted field is not closed";
    case RosterProblem::Empty: return file + ": empty (no header row, no card rows)";
    case RosterProblem::NoNumberColumn: return atLine + ": the header names no card number column (card, 卡号)";
    case RosterProblem::ColumnNamedTwice: return atLine + ": column '" + fault.text + "' is named twice";
    case RosterProblem::UnknownColumn:
      // ReadRoster trims unnamed cells off the header's end, so an empty name here has a named
      // column after it.
      if (fault.text.empty()) return atLine + ": a column between named ones has no name";
      return atLine + ": column '" + fault.text +
             "' is none of card, area, building, unit, room, holder, note, doors (卡号, 区, 栋, 单元, 房号, 持卡人, 备注, 门口机)";
    case RosterProblem::OnlyHeader: return file + ": no card rows (only a header)";
  }
  return std::string();
}

// Covers the same cases as RosterRowFaultText, so a new problem needs words in both. It takes no
// file label.
std::string RosterRowFaultWords(const RosterRowFault& fault) {
  const std::string at = LineWords(fault.line) + "：";
  switch (fault.problem) {
    case RosterRowProblem::EmptyNumber: return at + "卡号为空";
    case RosterRowProblem::DuplicateNumber:
      return at + "卡号 " + fault.text + " 重复（" + LineWords(fault.firstLine) + "已有）";
    case RosterRowProblem::TooLong:
      return at + "卡号过长（添加卡最多 " + std::to_string(protocol::kMaxAddCardUnits) + " 个字符）";
    case RosterRowProblem::NotUtf8: return at + "卡号不是有效的UTF-8文字";
    case RosterRowProblem::ExtraFields:
      return at + "有 " + std::to_string(fault.count) + " 列，表头只有 " + std::to_string(fault.limit) + " 列";
    case RosterRowProblem::BadRoom: return at + std::string(AddressPartLabel(fault.part)) + " " + fault.text + " 不是数字";
    case RosterRowProblem::BadDoor: return at + "门口机 " + fault.text + " 不是IP地址";
  }
  return at;
}

std::string RosterFaultWords(const RosterFault& fault) {
  const std::string atLine = LineWords(fault.line) + "：";
  switch (fault.problem) {
    case RosterProblem::None: return std::string();
    case RosterProblem::UnclosedQuote: return atLine + "引号未闭合";
    case RosterProblem::Empty: return "名单为空";
    case RosterProblem::NoNumberColumn: return atLine + "表头没有卡号列";
    case RosterProblem::ColumnNamedTwice: return atLine + "列 " + fault.text + " 重复";
    case RosterProblem::UnknownColumn:
      if (fault.text.empty()) return atLine + "表头有空列名";
      return atLine + "未知的列 " + fault.text + "（可用：卡号、区、栋、单元、房号、持卡人、备注、门口机）";
    case RosterProblem::OnlyHeader: return "名单只有表头，没有卡";
  }
  return std::string();
}

// The inverse of ReadRoster for the cards' content; line numbers are not written, so a card read
// back takes its line from the new file.
std::string RosterText(const std::vector<RosterCard>& cards) {
  // The UTF-8 byte-order mark, by which spreadsheet programs recognise the encoding of the Chinese
  // text.
  std::string text = "\xEF\xBB\xBF";
  text += CsvLine(std::vector<std::string>(std::begin(kExportHeader), std::end(kExportHeader)));
  for (const RosterCard& card : cards) {
    std::string doors;
    // Joined with ";" alone, one of the marks DoorsOf splits at, so the list comes back in the
    // same order.
    for (const std::string& door : card.doors) doors += (doors.empty() ? "" : ";") + door;
    // A card without a room writes four empty cells, which ReadRow takes as no room again. A room
    // completed from defaults is written out in full.
    const CardRoom room = card.room.value_or(CardRoom{});
    // The cells have to follow the order of kExportHeader, since nothing else ties a value to its
    // heading.
    text += CsvLine({card.number, room.area, room.building, room.unit, room.room, card.holder, card.note, doors});
  }
  return text;
}
