// Loading an upgrade file whole into memory, with diagnostic lines on standard output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace app {

// Reads the whole file as raw bytes into a new buffer of size + 1 bytes (the last one a NUL that
// is not counted) and returns the size. Returns 0 and hands out no buffer when the file cannot be
// opened or read, when memory runs short, when it is empty, or when it holds 2 GiB or more.
// Failures other than an empty file write one line to diagnostics (standard output by default):
// "open file <path> error", "file <path> too large", "malloc buf <size> error" or
// "read file <size> error", each ending in CR LF.
int LoadWholeFile(const wchar_t* path, std::unique_ptr<std::uint8_t[]>& buffer, std::FILE* diagnostics = stdout);

}  // namespace app
