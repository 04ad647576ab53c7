// The real halvanectl program in a child process against simulated terminals in this process: its exit
// status, its table and JSON on standard output, its errors on standard error.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "child_process.h"
#include "terminal_group.h"

namespace clitest {
namespace {

// Runs the real program against three simulated terminals and checks both ends: the exit status
// and text the child process gave, and what the terminals themselves recorded. GoogleTest builds a
// new fixture for each test, so reboots, cards and exchanges start from nothing and can be
// compared with plain numbers. Run needs the group started first, because it adds the group's
// ports to the arguments. The last test builds a shell command instead, since it needs output
// redirection.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    // The third terminal gives the tests one that listens but fails its commands. A failed start
    // here is fatal, so the test body is then skipped.
    ASSERT_TRUE(group.Start({{"127.62.0.1", {}, {}}, {"127.62.0.2", {}, {}}, {"127.62.0.3", sim::MakeFaultPlan(sim::Fault::BadStatus, 0), {}}}));
  }
  ChildRun Run(std::vector<std::string> args) {
    const std::vector<std::string> ports = group.PortArgs();
    args.insert(args.end(), ports.begin(), ports.end());
    return RunHalvanectlProgram(args);
  }
  TerminalGroup group;
};

TEST_F(Program, ExitsZeroOnlyWhenEveryTerminalSucceeded) {
  const ChildRun good = Run({"verify", "--ip", "127.62.0.1", "--ip", "127.62.0.2"});
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  EXPECT_NE(good.out.find("127.62.0.2"), std::string::npos);
  EXPECT_NE(good.out.find("系统验证成功!"), std::string::npos) << good.out;
  EXPECT_EQ(good.err, "");

  const ChildRun mixed = Run({"reboot", "--ip", "127.62.0.1", "--ip", "127.62.0.3"});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_NE(mixed.out.find("重启失败!"), std::string::npos) << mixed.out;
  // One terminal's failure sets the status to 1 but leaves the other's reboot done.
  EXPECT_EQ(group.At(0).State().reboots, 1);

  // An address with three groups is a failed row, not a usage error, so the status is 1 and not 2.
  // The error names it by its place among the --ip arguments, counted from 1.
  const ChildRun badRow = Run({"verify", "--ip", "127.62.0.1", "--ip", "127.62.0"});
  EXPECT_EQ(badRow.status, 1);
  EXPECT_NE(badRow.err.find("--ip #2: IP格式错误,请重新输入! (127.62.0)"), std::string::npos) << badRow.err;
}

TEST_F(Program, ExitsTwoForUsageErrorsWithNothingSent) {
  // Run adds ports to these too, so the first case has ports but no terminal. The last two name a
  // terminal that is up, so a command sent by mistake would reach it.
  const std::vector<std::vector<std::string>> cases = {
      {"verify"},
      {"bogus"},
      {"door", "set", "--ip", "127.62.0.1", "--unlock-level", "1", "--unlock-delay", "0", "--sensor-mode", "0",
       "--sensor-delay", "5"},
      {"add-card", "", "--ip", "127.62.0.1"},
  };
  for (const auto& args : cases) {
    const ChildRun run = Run(args);
    EXPECT_EQ(run.status, 2) << args.front() << ": " << run.err;
    EXPECT_NE(run.err, "") << args.front();
  }
  // Exchanges add up over the loop, so one check covers all the cases.
  EXPECT_TRUE(group.At(0).Exchanges().empty());
}

TEST_F(Program, WritesJsonForScripts) {
  // The higher address comes first, so the checks below tell argument order from address order.
  const ChildRun run = Run({"add-card", "87654321", "--json", "--ip", "127.62.0.2", "--ip", "127.62.0.1"});
  EXPECT_EQ(run.status, 0) << run.err;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document.at("operation"), "add-card");
  ASSERT_EQ(document.at("results").size(), 2u);
  EXPECT_EQ(document.at("results")[0].at("ip"), "127.62.0.2");
  EXPECT_EQ(document.at("results")[0].at("message"), "添加卡成功!");
  EXPECT_EQ(document.at("summary").at("succeeded"), 2);
  EXPECT_EQ(group.At(1).State().cards.count(u"87654321"), 1u);
}

// The probe engine in the real program (halvanectl.exe under Wine in the Windows build): the addresses where
// nothing listens are refused at once, which Windows Sockets report only in select's exception set.
TEST_F(Program, ScanFindsTheTerminalsAndSeesRefusalsWithoutWaitingOutTheBound) {
  const auto begun = std::chrono::steady_clock::now();
  const ChildRun run = Run({"scan", "127.62.0.0/29", "--probe-timeout", "3", "--json"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  EXPECT_EQ(run.status, 0) << run.err;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  const nlohmann::json& results = document.at("results");
  ASSERT_EQ(results.size(), 2u) << run.out;
  EXPECT_EQ(results[0].at("ip"), "127.62.0.1");
  EXPECT_EQ(results[1].at("ip"), "127.62.0.2");
  // A /29 spans .0 to .7; without the first and last address, six are left. Two are found, .4 to
  // .6 refuse, and .3 accepts the connection but answers badly, so it counts as neither found,
  // refused nor silent.
  EXPECT_EQ(document.at("scan").at("probed"), 6);
  EXPECT_EQ(document.at("scan").at("refused"), 3) << "127.62.0.4 to .6";
  EXPECT_EQ(document.at("scan").at("silent"), 0);
  // The limit is below the probe bound, so even one probe that waited it out would fail the test.
  EXPECT_LT(seconds, 2.5) << "no probe should run out its 3-second bound";
}

TEST_F(Program, RefusesASecondRowForTheSameTerminalAndContactsItOnce) {
  const TempFile list("dup.csv", "ip\n127.62.0.1\n127.62.0.2\n127.062.000.001\n");
  const ChildRun run = Run({"reboot", "--targets", list.Path(), "--json"});
  EXPECT_EQ(run.status, 1) << run.err;
  const nlohmann::json results = nlohmann::json::parse(run.out).at("results");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[2].at("status"), "refused");
  EXPECT_EQ(results[2].at("message"), "duplicate of line 2");
  EXPECT_NE(run.err.find("line 4: duplicate of line 2 (nothing sent)"), std::string::npos) << run.err;
  EXPECT_EQ(group.At(0).State().reboots, 1);
}

TEST_F(Program, RefusesAReportThatWouldReplaceItsTargetsWithNothingSent) {
  const std::string content = "ip\n127.62.0.1\n";
  const TempFile list("same.csv", content);
  const ChildRun run = Run({"reboot", "--targets", list.Path(), "--report", list.Path()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("the report would replace it"), std::string::npos) << run.err;
  // The list must survive byte for byte, so the clash has to be noticed before the report is
  // opened for writing.
  EXPECT_EQ(ReadText(list.Path()), content);
  EXPECT_TRUE(group.At(0).Exchanges().empty());
}

TEST_F(Program, ReadsEveryGroupAsDecimalAndRefusesGroupsBeyondAByte) {
  // "127.062.000.002" is 127.62.0.2 (octal would make it 127.50.0.2); "127.62.0.300" is no address at all.
  const ChildRun run = Run({"reboot", "--ip", "127.062.000.002", "--ip", "127.62.0.300", "--json"});
  EXPECT_EQ(run.status, 1);
  const nlohmann::json results = nlohmann::json::parse(run.out).at("results");
  ASSERT_EQ(results.size(), 2u);
  // The row shows the address in its plain form, not as it was typed.
  EXPECT_EQ(results[0].at("ip"), "127.62.0.2");
  EXPECT_EQ(results[0].at("status"), "ok");
  EXPECT_EQ(results[1].at("status"), "refused");
  EXPECT_EQ(results[1].at("message"), "IP格式错误,请重新输入! (127.62.0.300)");
  EXPECT_EQ(group.At(1).State().reboots, 1);
}

#ifndef _WIN32
TEST_F(Program, ExitsOneWhenStandardOutputCannotBeWritten) {
  std::string command = "./halvanectl verify --ip 127.62.0.1";
  for (const std::string& arg : group.PortArgs()) command += " " + arg;
  const TempFile journal("full.journal", "");
  // Only the path is wanted: the run must find no file there and make the journal itself.
  std::filesystem::remove(journal.Path());
  // Every write to /dev/full fails as on a full disk. The terminal itself answers properly, so the
  // status of 1 comes from the lost output.
  command += " --journal " + journal.Path() + " > /dev/full 2> /dev/null";
  const int raw = std::system(command.c_str());
  // std::system returns a wait status, not an exit code; -1 stands for a shell that did not exit
  // normally.
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
}
#endif

}  // namespace
}  // namespace clitest
