// JSON string literals for the exchange log: UTF-16 wire text turned into escaped UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// Appends text as a quoted JSON string; control characters, quotes and backslashes escaped.
void AppendJsonString(std::string& out, std::string_view utf8);
// The same for UTF-16 text; a lone surrogate is written as its \u escape.
void AppendJsonString(std::string& out, std::u16string_view text);

// UTF-16 to UTF-8 for messages and the tests; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

}  // namespace sim
