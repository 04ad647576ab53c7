// Times as the journal and the report write them, "2024-05-01T08:30:12.345Z", and read back from there.
#pragma once

#include <chrono>
#include <optional>
#include <string>

// "2024-05-01T08:30:12.345Z". Safe from any thread: it needs no shared buffer of the C library.
std::string FormatUtc(std::chrono::system_clock::time_point when);

// The time of "2024-05-01T08:30:12.345Z" or "2024-05-01T08:30:12Z"; nothing for any other text.
std::optional<std::chrono::system_clock::time_point> ParseUtc(const std::string& text);
