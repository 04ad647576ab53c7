// The one comparison of header cells, shared by every list read from a CSV file.
#include "header_cell.h"

std::string NormalizeHeader(std::string_view cell) {
  std::string text(cell);
  for (const std::string_view colon : {"：", ":"}) {
    if (text.size() >= colon.size() && text.compare(text.size() - colon.size(), colon.size(), colon) == 0) {
      text.erase(text.size() - colon.size());
    }
  }
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_' || c == '-') c = ' ';
  }
  return text;
}
