// Comma-separated values as spreadsheets write them: the installer's target lists and the as-built report.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "expected.h"

struct CsvRecord {
  std::size_t line = 0;  // the line of the file on which the record starts, from 1
  std::vector<std::string> fields;
};

// Fields separated by commas, optionally in double quotes (a quoted field may hold commas, line breaks and
// doubled quotes); LF, CRLF or CR line ends; a UTF-8 byte-order mark at the start is dropped. Fields are taken
// exactly as written, blanks included. A quoted field left open is an error.
protocol::Expected<std::vector<CsvRecord>> ParseCsv(std::string_view text);

// The same, typed for each front end's words: unclosedQuoteLine is the line where a quoted field left open
// starts (then there are no records), 0 when the text was read.
struct CsvReading {
  std::vector<CsvRecord> records;
  std::size_t unclosedQuoteLine = 0;
};
CsvReading ReadCsv(std::string_view text);

// A record of empty fields only: a blank line, or a spreadsheet's row of empty cells.
bool IsBlankRecord(const CsvRecord& record);

// One field for writing: quoted when it holds a comma, a quote, a line break or leading/trailing blanks.
std::string CsvField(std::string_view value);
// A whole line of fields, ending in CRLF as spreadsheets expect.
std::string CsvLine(const std::vector<std::string>& fields);
