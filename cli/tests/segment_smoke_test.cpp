// The flat segment itself (Linux, as root): halvanectl in the scanner namespace reaches simulated terminals
// scattered over a /20 through real ARP on a veth pair, the ARP requests are counted on the terminals' side, an
// address whose ARP is dropped and one without a route fail as on a LAN, and nothing of the segment is left
// once it is taken down.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "flat_segment.h"
#include "terminal_group.h"

namespace clitest {
namespace {

using Clock = std::chrono::steady_clock;

// Twenty terminals scattered over 198.18.0.0/20; the first five lie in 198.18.0.0/24.
const std::vector<std::string> kTerminals = {
    "198.18.0.9",   "198.18.0.44",  "198.18.0.130", "198.18.0.201",  "198.18.0.254",
    "198.18.1.17",  "198.18.2.99",  "198.18.3.3",   "198.18.4.250",  "198.18.5.128",
    "198.18.6.61",  "198.18.7.33",  "198.18.8.8",   "198.18.9.190",  "198.18.10.77",
    "198.18.11.2",  "198.18.12.140", "198.18.13.13", "198.18.14.222", "198.18.15.254",
};

std::string NetworkNamespaceOf(pid_t pid) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", error).string();
}

// Processes in the namespace, and open descriptors of it (either keeps a namespace alive).
std::vector<std::string> HoldersOf(const std::string& ns) {
  std::vector<std::string> holders;
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ignored;
    if (std::filesystem::read_symlink(process.path() / "ns" / "net", ignored).string() == ns) {
      holders.push_back(process.path().string());
    }
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ignored)) {
      if (std::filesystem::read_symlink(fd.path(), ignored).string() == ns) holders.push_back(fd.path().string());
    }
  }
  return holders;
}

bool ProcessExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

nlohmann::json Document(const BoundedRun& run) { return nlohmann::json::parse(run.out, nullptr, false); }

// Waits at most timeoutMs for text to appear in the file at path.
bool WaitForText(const std::string& path, const std::string& text, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (ReadText(path).find(text) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(FlatSegment, TerminalsAnswerThroughArpOnTheLinkAndNothingStaysBehind) {
  const std::string unavailable = FlatSegment::Unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const std::string ctl = HALVANECTL_PROGRAM;
  const std::string ownNamespace = NetworkNamespaceOf(::getpid());
  SegmentSetup setup;
  setup.terminals = kTerminals;
  pid_t pids[3] = {-1, -1, -1};
  std::string namespaces[2];
  std::string folder;
  {
    FlatSegment segment(setup);
    ASSERT_TRUE(segment.Ready()) << segment.Error();
    pids[0] = segment.ScannerPid();
    pids[1] = segment.TerminalsPid();
    pids[2] = segment.SimPid();
    namespaces[0] = NetworkNamespaceOf(segment.ScannerPid());
    namespaces[1] = NetworkNamespaceOf(segment.TerminalsPid());
    folder = segment.Folder();
    EXPECT_NE(namespaces[0], ownNamespace);
    EXPECT_NE(namespaces[1], ownNamespace);
    EXPECT_NE(namespaces[0], namespaces[1]);

    // One terminal far from the scanner's address: the scanner side has no terminal of its own, so the answer
    // came over the link.
    const BoundedRun verify = segment.RunInScanner({ctl, "verify", "--ip", "198.18.13.13", "--json"}, 30000);
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    const nlohmann::json verified = Document(verify);
    ASSERT_FALSE(verified.is_discarded()) << verify.out;
    EXPECT_EQ(verified.at("results").at(0).at("status"), "ok");
    EXPECT_TRUE(WaitForText(segment.ExchangeLogPath(), "198.18.13.13", 5000))
        << "the simulator in the terminal namespace logged no exchange of 198.18.13.13";

    const BoundedRun scan = segment.RunInScanner({ctl, "scan", "198.18.0.0/24", "--json"}, 60000);
    // The neighbour table is the machine's: should something else fill it meanwhile, the kernel sends no
    // request for some addresses at all, and the failures below say so.
    const std::optional<std::vector<std::string>> overflows = segment.NeighbourOverflows();
    ASSERT_TRUE(overflows.has_value()) << "the kernel log could not be read";
    const std::string overflowNote = overflows->empty() ? "" : "; the kernel logged: " + overflows->front();
    EXPECT_EQ(scan.status, 0) << scan.err << overflowNote;
    const nlohmann::json scanned = Document(scan);
    ASSERT_FALSE(scanned.is_discarded()) << scan.out;
    EXPECT_EQ(scanned.at("scan").at("found"), 5) << scan.err << overflowNote;
    std::vector<std::string> found;
    for (const nlohmann::json& row : scanned.at("results")) found.push_back(row.at("ip"));
    std::sort(found.begin(), found.end());
    const std::vector<std::string> inFirst24 = {"198.18.0.130", "198.18.0.201", "198.18.0.254", "198.18.0.44",
                                                "198.18.0.9"};
    EXPECT_EQ(found, inFirst24) << overflowNote;

    // Every address of the /24 but the scanner's own was asked for at least once.
    const std::optional<std::uint64_t> requests = segment.ArpRequests();
    ASSERT_TRUE(requests.has_value());
    EXPECT_GE(*requests, 253u) << overflowNote;

    // A terminal that never answers ARP is unreachable, and the requests for it still reach the terminal side.
    ASSERT_TRUE(segment.DropArp("198.18.7.33"));
    const BoundedRun silent = segment.RunInScanner({ctl, "verify", "--ip", "198.18.7.33", "--json"}, 30000);
    EXPECT_EQ(silent.status, 1) << silent.out << silent.err;
    const nlohmann::json unanswered = Document(silent);
    ASSERT_FALSE(unanswered.is_discarded()) << silent.out;
    EXPECT_EQ(unanswered.at("results").at(0).at("status"), "failed");
    const std::optional<std::uint64_t> afterDrop = segment.ArpRequests();
    ASSERT_TRUE(afterDrop.has_value());
    EXPECT_GT(*afterDrop, *requests);

    // No route: refused at once, before anything is sent, naming this computer's own subnet.
    const Clock::time_point begun = Clock::now();
    const BoundedRun unrouted = segment.RunInScanner({ctl, "verify", "--ip", kUnroutedAddress, "--json"}, 30000);
    const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    EXPECT_EQ(unrouted.status, 2) << unrouted.out << unrouted.err;
    EXPECT_NE(unrouted.err.find("本机地址 198.18.0.1/20 与 198.19.128.1 不在同一网段"), std::string::npos) << unrouted.err;
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(segment.ArpRequests(), afterDrop);

    EXPECT_TRUE(segment.Down());
  }
  for (const pid_t pid : pids) EXPECT_FALSE(ProcessExists(pid)) << pid;
  for (const std::string& ns : namespaces) {
    const std::vector<std::string> holders = HoldersOf(ns);
    EXPECT_TRUE(holders.empty()) << ns << " still held by " << holders.front();
  }
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  // The segment never touched the test's own namespace.
  const BoundedRun addresses = RunBounded({"ip", "-o", "address"}, 10000);
  EXPECT_EQ(addresses.status, 0);
  EXPECT_EQ(addresses.out.find("198.18."), std::string::npos) << addresses.out;
  EXPECT_EQ(addresses.out.find(" vs"), std::string::npos) << addresses.out;
}

}  // namespace
}  // namespace clitest
