// The exchange log's string literals: runs of well-formed text through nlohmann-json, lone surrogates by hand.
#include "json_text.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "utf_text.h"

using protocol::Utf16ToUtf8;

namespace sim {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The escaped text between the quotes.
void AppendEscaped(std::string& out, std::string_view utf8) {
  const std::string quoted =
      nlohmann::json(std::string(utf8)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out.append(quoted, 1, quoted.size() - 2);
}

void AppendSurrogateEscape(std::string& out, char16_t unit) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", unsigned{unit});
  out += text;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  AppendEscaped(out, utf8);
  out += '"';
}

void AppendJsonString(std::string& out, std::u16string_view text) {
  out += '"';
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;  // a pair: part of the run
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendEscaped(out, Utf16ToUtf8(text.substr(runStart, i - runStart)));
      AppendSurrogateEscape(out, unit);
      runStart = i + 1;
    }
  }
  AppendEscaped(out, Utf16ToUtf8(text.substr(runStart)));
  out += '"';
}

}  // namespace sim
