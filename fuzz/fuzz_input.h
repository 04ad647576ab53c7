// Small helpers the fuzz targets share: taking a fuzzer's bytes apart into the shapes a reader expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The bytes as text, exactly as they came (embedded NULs included).
inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A command line: the bytes split at each NUL, as argv would hold them (an argument cannot contain a NUL).
inline std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> args;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = text.find('\0', start);
    args.emplace_back(text.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) return args;
    start = nul + 1;
  }
}

// A fuzzer finding, reported the way sanitizers report theirs: the process ends abnormally.
[[noreturn]] void Fail(const char* what);

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) ::fuzz::Fail("check failed: " #condition " at " __FILE__); \
  } while (false)
