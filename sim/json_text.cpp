// Escaping and UTF-16 to UTF-8 conversion for the exchange log.
#include "json_text.h"

#include <cstdint>
#include <cstdio>

#include "utf_text.h"

namespace sim {
namespace {

void AppendUnicodeEscape(std::string& out, unsigned unit) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", unit & 0xFFFFu);
  out += text;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Walks the text by code point; lone surrogates are handed on as themselves with paired = false.
template <typename Visit>
void ForEachCodePoint(std::u16string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      visit(0x10000u + ((std::uint32_t{unit} - 0xD800u) << 10) + (std::uint32_t{text[i + 1]} - 0xDC00u), true);
      ++i;
    } else {
      visit(std::uint32_t{unit}, !IsHighSurrogate(unit) && !IsLowSurrogate(unit));
    }
  }
}

void AppendEscapedAscii(std::string& out, char c) {
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        AppendUnicodeEscape(out, static_cast<unsigned char>(c));
      } else {
        out += c;
      }
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  for (const char c : utf8) AppendEscapedAscii(out, c);
  out += '"';
}

void AppendJsonString(std::string& out, std::u16string_view text) {
  out += '"';
  ForEachCodePoint(text, [&out](std::uint32_t point, bool valid) {
    if (!valid) {
      AppendUnicodeEscape(out, point);
    } else if (point < 0x80) {
      AppendEscapedAscii(out, static_cast<char>(point));
    } else {
      AppendUtf8(out, point);
    }
  });
  out += '"';
}

std::string ToUtf8(std::u16string_view text) { return Utf16ToUtf8(text); }

}  // namespace sim
