// JSON string literals for the exchange log: nlohmann-json escapes them; UTF-16 wire text may hold a lone
// surrogate, which no UTF-8 string can carry, so that one case is written as its \u escape here.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// Appends text as a quoted JSON string (nlohmann-json's escaping); bytes that are not UTF-8 become U+FFFD.
void AppendJsonString(std::string& out, std::string_view utf8);
// The same for UTF-16 text; a lone surrogate is written as its \u escape, so the log shows what came.
void AppendJsonString(std::string& out, std::u16string_view text);

}  // namespace sim
