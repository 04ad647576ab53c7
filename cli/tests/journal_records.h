// The records of a journal that a test's run wrote, each read as JSON with its frame (checksum and space)
// taken off; the checksums themselves are the fleet tests' to check.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace clitest {

// One entry per line; a line that is no JSON (a last line cut short) is discarded JSON.
inline std::vector<nlohmann::json> JournalRecords(const std::string& path) {
  constexpr std::size_t kFrame = 9;  // "0c9b4f2e "
  std::vector<nlohmann::json> records;
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    const bool framed = line.size() > kFrame && line[kFrame - 1] == ' ' && line.front() != '{';
    records.push_back(nlohmann::json::parse(framed ? line.substr(kFrame) : line, nullptr, false));
  }
  return records;
}

}  // namespace clitest
