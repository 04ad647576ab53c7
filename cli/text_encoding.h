// UTF-8 (the command line, files, output) to UTF-16 (what the terminals and the dialog speak) and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Nothing when the text is not well-formed UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
