// The building's access-card roster (门禁卡名单): the CSV the user keeps of every card, its room, holder
// and note, read row by row with each bad row refused and named.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "target.h"

// The room a card belongs to, as the building list writes a terminal's address parts.
struct CardRoom {
  std::string area;
  std::string building;
  std::string unit;
  std::string room;
  bool operator==(const CardRoom& other) const;
};

struct RosterCard {
  std::string number;             // the card number exactly as written (UTF-8, blanks kept)
  std::size_t line = 0;           // the line of the roster file, from 1; 0 for a card added otherwise
  std::optional<CardRoom> room;   // none: the row names no room (the card opens the main gates only)
  std::string holder;
  std::string note;
  std::vector<std::string> doors; // other door terminals for this card, by IP as written (";" or blanks apart)
};

// Why a row of a roster is refused.
enum class RosterRowProblem {
  EmptyNumber,      // the card-number cell is empty
  DuplicateNumber,  // firstLine: the row that has the number first
  TooLong,          // the number does not fit an add-card frame (420 code units) or a delete (447)
  NotUtf8,          // the number is no well-formed UTF-8 text, so it cannot be sent as written
  ExtraFields,      // the row has more fields than the header names (count: its fields; limit: the header's)
  BadRoom,          // part, text: the room cell at fault (an address part that is not digits)
  BadDoor,          // text: the door named that is no IPv4 address
};

struct RosterRowFault {
  std::size_t line = 0;
  RosterRowProblem problem = RosterRowProblem::EmptyNumber;
  std::size_t firstLine = 0;
  std::size_t count = 0;
  std::size_t limit = 0;
  AddressPart part = AddressPart::Area;  // BadRoom: which of area, building, unit, room
  std::string text;
};

// Why a roster as a whole cannot be used.
enum class RosterProblem {
  None,
  UnclosedQuote,     // line: where the quoted field starts
  Empty,             // nothing at all, or only blank lines
  NoNumberColumn,    // line: the header's
  ColumnNamedTwice,  // line, text: the header cell
  UnknownColumn,     // line, text: a header cell that names no column of a roster (empty: a cell left empty
                     // between named ones)
  OnlyHeader,        // no card rows
};

struct RosterFault {
  RosterProblem problem = RosterProblem::None;
  std::size_t line = 0;
  std::string text;
};

struct Roster {
  std::vector<RosterCard> cards;        // the good rows, in the file's order
  std::vector<RosterRowFault> refused;  // the bad rows, in the file's order
  RosterFault fault;                    // the roster as a whole; then cards and refused are empty
};

// The roster's text: UTF-8 with or without a byte-order mark, CRLF, LF or CR line ends. The header names
// the columns in any order and case: card number (required; "card", "card number", "卡号"), area, building,
// unit, room ("区", "栋", "单元", "房号"), holder ("持卡人"), note ("备注"), doors ("门口机"). Blank lines are
// skipped. A room is given when any of its four cells is; an empty part then takes the building list's default
// ("01", "01", "01", "0101").
Roster ReadRoster(std::string_view text);

// The check of one card number as the window's roster list takes a typed or swiped one: the same rules as a
// row of a file (empty, not UTF-8, too long); nothing when it is good. Duplicates are the caller's to find.
std::optional<RosterRowProblem> CheckRosterNumber(std::string_view number);

// halvanectl's words: "cards.csv line 7: card 12345678 is listed twice (first on line 3)".
std::string RosterRowFaultText(const RosterRowFault& fault, std::string_view fileLabel);
std::string RosterFaultText(const RosterFault& fault, std::string_view fileLabel);
// The window's words, in Chinese: "第7行：卡号 12345678 重复（第3行已有）".
std::string RosterRowFaultWords(const RosterRowFault& fault);
std::string RosterFaultWords(const RosterFault& fault);

// The roster as a file again (UTF-8 with BOM, CRLF, the Chinese header 卡号,区,栋,单元,房号,持卡人,备注,门口机),
// cells kept as written, for the window's export. ReadRoster reads it back to the same cards.
std::string RosterText(const std::vector<RosterCard>& cards);
