// halvanectl's scan in-process against simulated terminals: the summary counts every way an address ended,
// Ctrl-C ends a scan within one probe bound, and on a lossy link (2% of packets dropped) no terminal is missed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "terminal_group.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace clitest {
namespace {

std::vector<std::string> Join(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(ScanRun, CountsTheAddressesThatConnectedWithoutAnswer) {
  TerminalGroup group;
  ASSERT_TRUE(group.Start({{"127.61.7.1", {}, {}},
                           {"127.61.7.2", sim::MakeFaultPlan(sim::Fault::Silent), {}},
                           {"127.61.7.3", {}, {}}}));
  const CliRun run =
      RunInProcess(Join({"scan", "127.61.7.1-4", "--probe-timeout", "0.5", "--json"}, group.PortArgs()));
  EXPECT_EQ(run.status, 0) << run.err;
  const nlohmann::json scan = run.Json().at("scan");
  EXPECT_EQ(scan.at("found"), 2);
  EXPECT_EQ(scan.at("probed"), 4);
  EXPECT_EQ(scan.at("refused"), 1);
  EXPECT_EQ(scan.at("silent"), 0);
  EXPECT_EQ(scan.at("unanswered"), 1) << "127.61.7.2 accepts and never answers";
  EXPECT_EQ(scan.at("probedTwice"), 1);
  EXPECT_EQ(scan.at("interrupted"), false);
  EXPECT_NE(run.err.find("scan 127.61.7.1-4: 2 of 4 addresses answered in "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(1 refused, 0 silent, 1 connected without answer, "), std::string::npos) << run.err;
}

TEST(ScanRun, CtrlCEndsTheScanWithinOneProbeBound) {
  // Forty terminals that accept and never answer, four probed at a time: ten rounds of the 1 s bound and a
  // second pass as long, unless the stop ends it.
  std::vector<TerminalSetup> setups;
  for (int host = 1; host <= 40; ++host) {
    setups.push_back({"127.61.8." + std::to_string(host), sim::MakeFaultPlan(sim::Fault::Silent), {}});
  }
  TerminalGroup group;
  ASSERT_TRUE(group.Start(setups));
  StopRequest stop;
  std::thread interrupter([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.Request();
  });
  const auto begun = std::chrono::steady_clock::now();
  const CliRun run = RunInProcess(
      Join({"reboot", "--scan", "127.61.8.1-40", "--scan-jobs", "4", "--probe-timeout", "1", "--json"},
           group.PortArgs()),
      {}, &stop);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  interrupter.join();
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_LT(seconds, 2.0) << "the four probes in flight end by their 1 s bound; nothing starts after the stop";
  std::smatch said;
  ASSERT_TRUE(std::regex_search(run.err, said, std::regex("interrupted; ([0-9]+) of 40 addresses not probed")))
      << run.err;
  EXPECT_GE(std::stoi(said[1]), 30);
  const nlohmann::json document = run.Json();
  EXPECT_EQ(document.at("scan").at("interrupted"), true);
  EXPECT_EQ(document.at("scan").at("notProbed"), std::stoi(said[1]));
  EXPECT_EQ(document.at("scan").at("probedTwice"), 0);
  EXPECT_TRUE(document.at("results").empty());
  for (std::size_t i = 0; i < group.Size(); ++i) EXPECT_EQ(group.At(i).State().reboots, 0);
}

#ifndef _WIN32
// An nft table that drops a share of the packets sent to a range; gone with the object.
class PacketLoss {
 public:
  PacketLoss(const std::string& range, int percent) {
    std::system("nft delete table inet halvane_scan_loss 2>/dev/null");
    const std::string rule = "nft add table inet halvane_scan_loss && "
                             "nft add chain inet halvane_scan_loss output '{ type filter hook output priority 0; }' && "
                             "nft add rule inet halvane_scan_loss output ip daddr " + range +
                             " numgen random mod 100 '<' " + std::to_string(percent) + " drop";
    active_ = std::system(rule.c_str()) == 0;
  }
  ~PacketLoss() { std::system("nft delete table inet halvane_scan_loss 2>/dev/null"); }
  PacketLoss(const PacketLoss&) = delete;
  PacketLoss& operator=(const PacketLoss&) = delete;
  bool Active() const { return active_; }

 private:
  bool active_ = false;
};

// Needs root and nft: the test run gives both, in a network namespace of its own.
TEST(ScanRun, OnALinkThatLosesTwoPercentEveryScanFindsEveryTerminal) {
  if (::geteuid() != 0 || std::system("nft --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root and nft";
  }
  std::vector<TerminalSetup> setups;
  for (int host = 1; host <= 200; ++host) setups.push_back({"127.72.0." + std::to_string(host), {}, {}});
  TerminalGroup group;
  ASSERT_TRUE(group.Start(setups));
  const PacketLoss loss("127.72.0.0/24", 2);
  ASSERT_TRUE(loss.Active());
  for (int scan = 1; scan <= 5; ++scan) {
    SCOPED_TRACE("scan " + std::to_string(scan));
    const CliRun run = RunInProcess(Join({"scan", "127.72.0.0/24", "--json"}, group.PortArgs()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Json().at("scan").at("found"), 200) << run.err;
    EXPECT_EQ(run.Json().at("results").size(), 200u);
  }
}
#endif

}  // namespace
}  // namespace clitest
