// halvanectl on a building's own flat segment (Linux, as root): terminals on a /20 reached through real ARP
// on a veth pair, where the kernel holds only so many neighbours. A scan and a list job reach every terminal
// there without overflowing the neighbour table, the scan asks each address at most 1.5 times on the segment,
// what this computer refused or cannot route is told apart from silence, and a range or list it has no route
// to is refused before anything is sent.
#include "segment_fixture.h"

namespace clitest {
namespace {

TEST_F(SegmentTest, AScanOfTheSlash20FindsEveryTerminalAndAsksEachAddressAtMostOneAndAHalfTimes) {
  const std::vector<std::string> terminals = Scattered(300);
  SegmentSetup setup;
  setup.terminals = terminals;
  FlatSegment segment(setup);
  ASSERT_TRUE(segment.Ready()) << segment.Error();

  const BoundedRun scan = Ctl(segment, {"scan", "198.18.0.0/20", "--json"});
  const std::string overflows = OverflowsOf(segment);
  EXPECT_EQ(overflows, "");
  EXPECT_EQ(scan.status, 0) << scan.err;
  const nlohmann::json document = Document(scan);
  ASSERT_FALSE(document.is_discarded()) << scan.out << scan.err;
  EXPECT_EQ(IpsWithStatus(document, "ok"), Sorted(terminals)) << scan.err;
  const nlohmann::json& figures = document.at("scan");
  EXPECT_EQ(figures.at("found"), 300);
  EXPECT_EQ(figures.at("unreachable"), 4093 - 300) << "every empty address of the segment, the scanner's own aside";
  EXPECT_EQ(figures.at("silent"), 0);
  EXPECT_EQ(figures.at("refusedByThisComputer"), 0);
  EXPECT_EQ(figures.at("noRoute"), 0);
  const std::optional<std::uint64_t> requests = segment.ArpRequests();
  ASSERT_TRUE(requests.has_value());
  EXPECT_LE(*requests, 4094u * 3 / 2) << "requests at the terminals' side for 4,094 addresses";
  EXPECT_GE(*requests, 4093u) << "each address but the scanner's own was asked";
}

// Where the process leaves resolution to the system (Windows, or without the privilege for a packet socket),
// the system asks for each address itself: the scan keeps its new neighbours within what the table holds.
TEST_F(SegmentTest, AScanThatLeavesResolutionToTheSystemStaysWithinTheNeighbourTable) {
  const std::vector<std::string> all = Scattered(300);
  std::vector<std::string> inRange;  // 198.18.0.0/22: 1,022 addresses, more than the table holds at once
  for (const std::string& address : all) {
    if (address.rfind("198.18.0.", 0) == 0 || address.rfind("198.18.1.", 0) == 0 || address.rfind("198.18.2.", 0) == 0 ||
        address.rfind("198.18.3.", 0) == 0) {
      inRange.push_back(address);
    }
  }
  SegmentSetup setup;
  setup.terminals = all;
  FlatSegment segment(setup);
  ASSERT_TRUE(segment.Ready()) << segment.Error();

  const BoundedRun scan = Ctl(segment, {"scan", "198.18.0.0/22", "--system-arp", "--json"});
  EXPECT_EQ(OverflowsOf(segment), "");
  EXPECT_EQ(scan.status, 0) << scan.err;
  const nlohmann::json document = Document(scan);
  ASSERT_FALSE(document.is_discarded()) << scan.out << scan.err;
  EXPECT_EQ(IpsWithStatus(document, "ok"), Sorted(inRange)) << scan.err;
  EXPECT_EQ(document.at("scan").at("unreachable"), 1021 - inRange.size());
  EXPECT_EQ(document.at("scan").at("silent"), 0) << "an absent address is the system's word, not a silence";
}

TEST_F(SegmentTest, WhatThisComputerCannotRouteIsRefusedBeforeAnythingIsSent) {
  SegmentSetup setup;
  setup.terminals = {"198.18.0.9", "198.18.15.7", "198.18.15.200"};
  FlatSegment segment(setup);
  ASSERT_TRUE(segment.Ready()) << segment.Error();
  const std::optional<std::uint64_t> before = segment.ArpRequests();
  ASSERT_TRUE(before.has_value());

  const TempFile unrouted("unrouted.csv", CsvOf({"198.19.128.1", "198.19.128.2"}));
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* words;
  } refusals[] = {
      {"a range", {"scan", "198.19.128.0/24"}, "本机地址 198.18.0.1/20 与 198.19.128.0/24 不在同一网段"},
      {"one address", {"sync-time", "--ip", "198.19.128.1"}, "本机地址 198.18.0.1/20 与 198.19.128.1 不在同一网段"},
      {"a list", {"reboot", "--targets", unrouted.Path()}, "本机地址 198.18.0.1/20 与 198.19.128.1 不在同一网段"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    const BoundedRun run = Ctl(segment, refusal.args, 10000);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(refusal.words), std::string::npos) << run.err;
  }
  EXPECT_EQ(segment.ArpRequests(), before) << "nothing went out on the segment";

  // A list holding both: the unrouted row is refused unsent with the words, the terminal is reached.
  const TempFile mixed("mixed.csv", CsvOf({"198.18.0.9", "198.19.128.1"}));
  const BoundedRun job = Ctl(segment, {"verify", "--targets", mixed.Path(), "--json"}, 30000);
  EXPECT_EQ(job.status, 1) << job.err;
  const nlohmann::json rows = Document(job);
  ASSERT_FALSE(rows.is_discarded()) << job.out << job.err;
  EXPECT_EQ(IpsWithStatus(rows, "ok"), std::vector<std::string>{"198.18.0.9"});
  EXPECT_EQ(IpsWithStatus(rows, "refused"), std::vector<std::string>{"198.19.128.1"});
  EXPECT_NE(job.err.find("198.19.128.1"), std::string::npos) << job.err;

  // A range partly on the segment: the part on it is scanned, the rest counted as not routed, and the scan
  // says it could not probe every address.
  const BoundedRun partly = Ctl(segment, {"scan", "198.18.15.0-198.18.16.255", "--json"});
  EXPECT_EQ(partly.status, 1) << partly.err;
  const nlohmann::json scanned = Document(partly);
  ASSERT_FALSE(scanned.is_discarded()) << partly.out << partly.err;
  EXPECT_EQ(IpsWithStatus(scanned, "ok"), (std::vector<std::string>{"198.18.15.200", "198.18.15.7"}));
  EXPECT_EQ(scanned.at("scan").at("noRoute"), 256);
  EXPECT_NE(partly.err.find("256 of 512 addresses could not be probed truly: 256 with no route"), std::string::npos)
      << partly.err;
}

// The kinds of failure the test causes itself: a terminal that never answers ARP is counted as unreachable
// (not silent, not found), whoever resolves; a neighbour table that another program has filled holds new
// connects back until it has room, so that none of them is dropped and blamed on its terminal.
TEST_F(SegmentTest, EachKindOfRefusalIsToldAndAFullTableIsWaitedOut) {
  const std::vector<std::string> terminals = {"198.18.0.20", "198.18.0.21", "198.18.0.22", "198.18.0.23"};
  SegmentSetup setup;
  setup.terminals = terminals;
  for (std::uint32_t k = 0; k < 60; ++k) setup.terminals.push_back(Dotted(kSubnet + 0x400 + k));  // 198.18.4.0 on
  FlatSegment segment(setup);
  ASSERT_TRUE(segment.Ready()) << segment.Error();
  ASSERT_TRUE(segment.DropArp("198.18.0.22"));

  for (const char* resolution : {"--arp-rate=1000", "--system-arp"}) {
    SCOPED_TRACE(resolution);
    const BoundedRun scan = Ctl(segment, {"scan", "198.18.0.16/28", resolution, "--json"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    const nlohmann::json document = Document(scan);
    ASSERT_FALSE(document.is_discarded()) << scan.out << scan.err;
    EXPECT_EQ(IpsWithStatus(document, "ok"), (std::vector<std::string>{"198.18.0.20", "198.18.0.21", "198.18.0.23"}));
    EXPECT_EQ(document.at("scan").at("unreachable"), 11) << "the 10 empty addresses and the one that never answers ARP";
    EXPECT_EQ(document.at("scan").at("silent"), 0);
  }

  // Another program fills the scanner's neighbour table: 900 absent addresses asked for at once (UDP, so
  // nothing waits for them), which the system keeps for several seconds.
  const std::string fill =
      "import socket\n"
      "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
      "s.setblocking(False)\n"
      "for k in range(900):\n"
      "    try: s.sendto(b'x', ('198.18.%d.%d' % (8 + k // 250, 1 + k % 250), 9))\n"
      "    except OSError: pass\n";
  const BoundedRun filled = segment.RunInScanner({"python3", "-c", fill}, 30000);
  ASSERT_EQ(filled.status, 0) << filled.err;
  std::vector<std::string> present;
  for (std::uint32_t k = 0; k < 60; ++k) present.push_back(Dotted(kSubnet + 0x400 + k));
  const TempFile list("present.csv", CsvOf(present));
  const BoundedRun verify = Ctl(segment, {"verify", "--targets", list.Path(), "--jobs", "64", "--json"}, 120000);
  EXPECT_EQ(OverflowsOf(segment), "");
  EXPECT_EQ(verify.status, 0) << verify.err;
  const nlohmann::json document = Document(verify);
  ASSERT_FALSE(document.is_discarded()) << verify.out << verify.err;
  EXPECT_EQ(IpsWithStatus(document, "ok").size(), 60u) << verify.out;
}

}  // namespace
}  // namespace clitest
