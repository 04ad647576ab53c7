// What the segment tests share: addresses of the /20, a building list of them, the rows of a JSON report,
// the kernel's overflow lines, and a fixture that skips where no segment can be built.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "flat_segment.h"
#include "terminal_group.h"

namespace clitest {


inline std::string Dotted(std::uint32_t host) {
  return std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 255) + "." + std::to_string((host >> 8) & 255) +
         "." + std::to_string(host & 255);
}

constexpr std::uint32_t kSubnet = (198u << 24) | (18u << 16);  // 198.18.0.0/20; the scanner is 198.18.0.1

// count terminals scattered over the /20 (never .0, .1 nor the broadcast address), the same every run.
inline std::vector<std::string> Scattered(std::size_t count) {
  std::set<std::uint32_t> chosen;
  std::uint32_t state = 20261218;
  while (chosen.size() < count) {
    state = state * 1103515245u + 12345u;
    const std::uint32_t offset = (state >> 8) % 4096;
    if (offset >= 2 && offset <= 4094) chosen.insert(kSubnet + offset);
  }
  std::vector<std::string> addresses;
  for (const std::uint32_t address : chosen) addresses.push_back(Dotted(address));
  return addresses;
}

inline std::string CsvOf(const std::vector<std::string>& addresses) {
  std::string csv = "ip\r\n";
  for (const std::string& address : addresses) csv += address + "\r\n";
  return csv;
}

inline nlohmann::json Document(const BoundedRun& run) { return nlohmann::json::parse(run.out, nullptr, false); }

inline std::vector<std::string> IpsWithStatus(const nlohmann::json& document, const std::string& status) {
  std::vector<std::string> ips;
  for (const nlohmann::json& row : document.at("results")) {
    if (row.at("status") == status) ips.push_back(row.at("ip"));
  }
  std::sort(ips.begin(), ips.end());
  return ips;
}

inline std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

inline std::string OverflowsOf(FlatSegment& segment) {
  const std::optional<std::vector<std::string>> lines = segment.NeighbourOverflows();
  if (!lines) return "the kernel log could not be read";
  return lines->empty() ? std::string() : std::to_string(lines->size()) + " overflow lines, first: " + lines->front();
}

class SegmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string unavailable = FlatSegment::Unavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  }
  BoundedRun Ctl(FlatSegment& segment, std::vector<std::string> args, int timeoutMs = 300000) {
    args.insert(args.begin(), HALVANECTL_PROGRAM);
    std::filesystem::remove(journal_.Path());  // each job makes its own
    if (args.size() > 1 && args[1] != "scan") args = WithScratchJournal(std::move(args), journal_);
    return segment.RunInScanner(args, timeoutMs);
  }
  TempFile journal_{"segment.journal", ""};
};

}  // namespace clitest
