// Whole runs of halvanectl in-process against simulated terminals on loopback: every fault mode reported per
// terminal in input order, every operation's exchange and words, bad list rows, scans, roll-out and report.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "command_header.h"
#include "simulated_fleet.h"
#include "terminal_group.h"

using cli::ConsoleFacts;

using protocol::CMD_ENABLE_FTP;
using protocol::CMD_GET_DOOR_PARAMS;
using protocol::CMD_REBOOT;
using protocol::CMD_RESET;
using protocol::CMD_SET_ADDRESS;
using protocol::CMD_SET_DOOR_PARAMS;
using protocol::CMD_SYNC_TIME;
using protocol::CMD_UPGRADE_NETCFG;
using protocol::CMD_UPGRADE_SOFTWARE;
using protocol::CMD_VERIFY;
using protocol::Expected;

namespace clitest {
namespace {

using sim::Fault;

std::vector<std::string> Join(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Expected outcome of one terminal in a run.
struct Row {
  std::string ip;
  std::string status;
  // JSON rather than int, because a refused row has null here: nothing was sent that could give a
  // code.
  nlohmann::json code;
  // Compared as a prefix, so a case may give just the start of a longer message.
  std::string message;
};

// Row i of the results must be row i expected, so order is checked along with content. A failed
// ASSERT returns from this function only; a caller that must not go on wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void ExpectRows(const nlohmann::json& document, const std::vector<Row>& rows) {
  const nlohmann::json& results = document.at("results");
  ASSERT_EQ(results.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1) + " " + rows[i].ip);
    EXPECT_EQ(results[i].at("ip"), rows[i].ip);
    EXPECT_EQ(results[i].at("status"), rows[i].status);
    EXPECT_EQ(results[i].at("code"), rows[i].code);
    EXPECT_EQ(results[i].at("message").get<std::string>().rfind(rows[i].message, 0), 0u)
        << results[i].at("message");
  }
}

// One reboot job covers twelve terminals, one per fault setting, plus two addresses without a
// terminal. Code -1 stands for no connection and -2 for a connection without a good answer; slow,
// split or overlong replies still count as ok.
TEST(FleetRun, ReportsEveryFaultModePerTerminalInInputOrder) {
  struct Case {
    std::string host;
    sim::FaultPlan fault;
    std::string status;
    nlohmann::json code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"127.61.1.1", sim::MakeFaultPlan(Fault::None), "ok", 0, "重启成功!"},
      {"127.61.1.2", sim::MakeFaultPlan(Fault::Refuse), "failed", -1, "连接终端失败!"},
      {"127.61.1.3", sim::MakeFaultPlan(Fault::Silent), "failed", -2, "重启失败!"},
      {"127.61.1.4", sim::MakeFaultPlan(Fault::CloseAfterHeader), "failed", -2, "重启失败!"},
      {"127.61.1.5", sim::MakeFaultPlan(Fault::BadStatus, 2), "failed", -2, "重启失败!"},
      {"127.61.1.6", sim::MakeFaultPlan(Fault::BadStatus, 0), "failed", -2, "重启失败!"},
      {"127.61.1.7", sim::MakeFaultPlan(Fault::ReplyInPieces, 0, 0, 50), "ok", 0, "重启成功!"},
      {"127.61.1.8", sim::MakeFaultPlan(Fault::ShortReply, 0, 2), "failed", -2, "重启失败!"},
      {"127.61.1.9", sim::MakeFaultPlan(Fault::Trickle, 0, 0, 20), "ok", 0, "重启成功!"},
      {"127.61.1.10", sim::MakeFaultPlan(Fault::ReadNothing), "failed", -2, "重启失败!"},
      {"127.61.1.11", sim::MakeFaultPlan(Fault::Delay, 0, 0, 300), "ok", 0, "重启成功!"},
      {"127.61.1.12", sim::MakeFaultPlan(Fault::ExtraBytes, 0, 8), "ok", 0, "重启成功!"},
  };
  std::vector<TerminalSetup> setups;
  for (const Case& c : cases) setups.push_back({c.host, c.fault, {}});
  TerminalGroup group;
  ASSERT_TRUE(group.Start(setups));

  // Input order mixes the terminals with a bad address and an address where nothing listens.
  std::vector<std::string> args = {"reboot", "--json"};
  std::vector<Row> rows;
  // Walks backwards, 11 down to 0: the test reads i before the decrement, so the unsigned index
  // never wraps inside the body. The reverse order shows that results follow the arguments and not
  // the addresses.
  for (std::size_t i = cases.size(); i-- > 0;) {
    args.insert(args.end(), {"--ip", cases[i].host});
    rows.push_back({cases[i].host, cases[i].status, cases[i].code, cases[i].message});
    // By now indexes 11 to 6 have given six --ip arguments, so the malformed address is the
    // seventh, the #7 looked for in run.err below.
    if (i == 6) {
      args.insert(args.end(), {"--ip", "127.61.1"});
      rows.push_back({"127.61.1", "refused", nullptr, "IP格式错误,请重新输入!"});
      // A well-formed loopback address with no listener: it is tried and fails with -1, whereas
      // the malformed one is refused without a code.
      args.insert(args.end(), {"--ip", "127.61.1.200"});
      rows.push_back({"127.61.1.200", "failed", -1, "连接终端失败!"});
    }
  }
  const auto begun = std::chrono::steady_clock::now();
  const CliRun run = RunInProcess(Join(args, group.PortArgs()));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  EXPECT_EQ(run.status, 1);
  ASSERT_NO_FATAL_FAILURE(ExpectRows(run.Json(), rows));
  EXPECT_EQ(run.Json().at("summary").at("refused"), 1);
  EXPECT_NE(run.err.find("--ip #7: IP格式错误,请重新输入! (127.61.1)"), std::string::npos) << run.err;
  // The silent terminals cost their 3-second waits side by side, not one after the other.
  EXPECT_LT(seconds, 8.0);
  // Each terminal saw exactly one reboot; the healthy ones counted it.
  // (A terminal that reads nothing records its exchange only once it notices the close.)
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].fault.fault == Fault::Refuse || cases[i].fault.fault == Fault::ReadNothing) continue;
    // The terminal records an exchange on its own time, perhaps after the client has finished, so
    // wait for the first before counting.
    ASSERT_TRUE(group.At(i).WaitForExchanges(1, 5000)) << cases[i].host;
    EXPECT_EQ(group.At(i).Exchanges().size(), 1u) << cases[i].host;
    EXPECT_EQ(group.At(i).Exchanges().front().code, CMD_REBOOT);
  }
  EXPECT_EQ(group.At(0).State().reboots, 1);
}

// Here the faults sit in the third member, the message port, while the command port keeps its
// default. The message operations say 连接设备失败! where the command ones say 连接终端失败!.
TEST(FleetRun, MessagePortOperationsUseTheirOwnWords) {
  TerminalGroup group;
  ASSERT_TRUE(group.Start({{"127.61.2.1", {}, sim::MakeFaultPlan(Fault::None)},
                           {"127.61.2.2", {}, sim::MakeFaultPlan(Fault::NoMarker)},
                           {"127.61.2.3", {}, sim::MakeFaultPlan(Fault::ShortReply, 0, 60)},
                           {"127.61.2.4", {}, sim::MakeFaultPlan(Fault::Refuse)}}));
  const std::vector<std::string> ips = {"--ip", "127.61.2.1", "--ip", "127.61.2.2", "--ip", "127.61.2.3",
                                        "--ip", "127.61.2.4"};
  // Three failures, three codes: -2 for a reply without the marker, -3 for a short one, -1 for no
  // connection. The first two share their words, so the code alone tells them apart.
  const CliRun add = RunInProcess(Join(Join({"add-card", "12345678", "--json"}, ips), group.PortArgs()));
  EXPECT_EQ(add.status, 1);
  ExpectRows(add.Json(), {{"127.61.2.1", "ok", 0, "添加卡成功!"},
                          {"127.61.2.2", "failed", -2, "添加卡失败!"},
                          {"127.61.2.3", "failed", -3, "添加卡失败!"},
                          {"127.61.2.4", "failed", -1, "连接设备失败!"}});
  EXPECT_EQ(group.At(0).State().cards.count(u"12345678"), 1u);

  const CliRun unlock = RunInProcess(Join(Join({"unlock", "--json"}, ips), group.PortArgs()));
  // The unlock reads no reply: any terminal that takes the frame opened the door.
  ExpectRows(unlock.Json(), {{"127.61.2.1", "ok", 0, "开锁成功!"},
                             {"127.61.2.2", "ok", 0, "开锁成功!"},
                             {"127.61.2.3", "ok", 0, "开锁成功!"},
                             {"127.61.2.4", "failed", -1, "连接设备失败!"}});

  // Depends on the add above: the card 12345678 stored then must be the one that goes, leaving the
  // set empty.
  const CliRun remove = RunInProcess(Join({"delete-card", "12345678", "--json", "--ip", "127.61.2.1"}, group.PortArgs()));
  EXPECT_EQ(remove.status, 0) << remove.out << remove.err;
  ExpectRows(remove.Json(), {{"127.61.2.1", "ok", 0, "删除卡成功!"}});
  EXPECT_EQ(group.At(0).State().cards.size(), 0u);
}

// Two terminals without faults, made anew for each TEST_F, so no state carries over between tests.
class HealthyPair : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so tests may take a
  // started group for granted.
  void SetUp() override { ASSERT_TRUE(group.Start({{"127.61.3.1", {}, {}}, {"127.61.3.2", {}, {}}})); }
  // Adds both terminals, --json and the ports, so a test gives only the operation and its options.
  // No console is passed, which is why the progress test does not use it.
  CliRun Run(std::vector<std::string> args) {
    args.insert(args.end(), {"--ip", "127.61.3.1", "--ip", "127.61.3.2", "--json"});
    return RunInProcess(Join(args, group.PortArgs()));
  }
  TerminalGroup group;
};

// The ten operations run in sequence against the same two terminals and their effects add up: door
// set must come before door get, whose expected text repeats the values just written.
TEST_F(HealthyPair, EveryOperationSendsItsButtonsExchangeAndReportsItsWords) {
  const std::string image(200000, '\x5a');
  const TempFile software("image.dd", image);
  const TempFile table("netcfg.dat", "<netcfg/>");
  struct Case {
    std::vector<std::string> args;
    std::uint32_t code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"verify"}, CMD_VERIFY, "系统验证成功!"},
      {{"set-address", "--room", "0502"}, CMD_SET_ADDRESS, "设置成功!"},
      {{"sync-time"}, CMD_SYNC_TIME, "同步成功!"},
      {{"enable-ftp"}, CMD_ENABLE_FTP, "设置成功!"},
      {{"reset", "--type", "围墙机"}, CMD_RESET, "复位成功!"},
      {{"reboot"}, CMD_REBOOT, "重启成功!"},
      {{"upgrade-software", software.Path()}, CMD_UPGRADE_SOFTWARE, "软件升级已启动，请等待终端完成升级!"},
      {{"upgrade-network", table.Path()}, CMD_UPGRADE_NETCFG, "网络配置表升级成功!"},
      {{"door", "set", "--unlock-level", "0", "--unlock-delay", "12", "--sensor-mode", "启用", "--sensor-delay", "7"},
       CMD_SET_DOOR_PARAMS, "设置成功!"},
      {{"door", "get"}, CMD_GET_DOOR_PARAMS, "开锁延时：12 开锁电平：低电平 门磁延时：7 门磁控制：启用"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    // Empties the log so that front() below is the exchange of this case and not of an earlier
    // one.
    group.At(0).ClearExchanges();
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");  // no progress on a redirected stream
    ExpectRows(run.Json(), {{"127.61.3.1", "ok", 0, c.message}, {"127.61.3.2", "ok", 0, c.message}});
    // The result can be printed before the terminal has recorded the exchange; front() on an empty
    // list would be undefined.
    ASSERT_TRUE(group.At(0).WaitForExchanges(1, 3000));
    const sim::Exchange exchange = group.At(0).Exchanges().front();
    EXPECT_EQ(exchange.code, c.code);
    EXPECT_TRUE(exchange.complete);
  }
  const sim::TerminalState state = group.At(0).State();
  // Type 2, the defaults 01 01 01, the room 0502 from --room, and the default device number 01.
  EXPECT_EQ(state.addressText, u"2010101050201");
  EXPECT_TRUE(state.clock.has_value());
  EXPECT_TRUE(state.ftpEnabled);
  EXPECT_EQ(state.resets, 1);
  EXPECT_EQ(state.reboots, 1);
  EXPECT_EQ(state.softwareImageBytes, image.size());
  EXPECT_EQ(std::string(state.softwareImage.begin(), state.softwareImage.end()), image);
  EXPECT_EQ(std::string(state.networkTable.begin(), state.networkTable.end()), "<netcfg/>");
  EXPECT_EQ(state.door.unlockDelay, 12);
  EXPECT_EQ(state.door.sensorMode, 1);
  // The log was last cleared before door get, so this is its type code: 2 when --type is not
  // given. The reset's 围墙机 applied to that one run.
  EXPECT_EQ(group.At(0).Exchanges().front().typeCode, u"2");

  // The same values as in the message, here as numbers: 低电平 is 0 and 启用 is 1.
  const nlohmann::json door = Run({"door", "get"}).Json().at("results").at(0).at("door");
  EXPECT_EQ(door, (nlohmann::json{{"unlockDelay", 12}, {"unlockLevel", 0}, {"sensorDelay", 7}, {"sensorMode", 1}}));
}

TEST_F(HealthyPair, UpgradeShowsProgressOnAConsole) {
  // The terminals take their time to acknowledge, so the board is drawn while they are busy.
  for (std::size_t i = 0; i < group.Size(); ++i) group.At(i).SetCommandFault(sim::MakeFaultPlan(Fault::Delay, 0, 0, 700));
  // 3 << 20 bytes are 3.0 MiB per terminal and 6.0 MiB for both, the figures in the board below.
  const TempFile software("image.dd", std::string(3 << 20, '\x11'));
  ConsoleFacts console;
  console.errIsTerminal = true;
  console.errAnsi = true;
  const CliRun run = RunInProcess(Join({"upgrade-software", software.Path(), "--ip", "127.61.3.1", "--ip",
                                        "127.61.3.2"}, group.PortArgs()), console);
  EXPECT_EQ(run.status, 0) << run.err;
  // All bytes are sent but neither terminal has acknowledged, so both still count as sending. The
  // 700 ms delay holds this state long enough to be drawn.
  EXPECT_NE(run.err.find("upgrade-software: 0/2 done, 0 failed, 2 sending; 6.0 MiB of 6.0 MiB sent"),
            std::string::npos) << run.err;
  EXPECT_NE(run.err.find("127.61.3.1      100.0%  3.0 MiB of 3.0 MiB"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("软件升级已启动，请等待终端完成升级!"), std::string::npos);

  console.errAnsi = false;  // a console without cursor movement gets one line, rewritten in place
  // One terminal this time, hence 0/1. The carriage return looked for below starts the line over,
  // and no escape byte may appear.
  const CliRun plain = RunInProcess(Join({"upgrade-software", software.Path(), "--ip", "127.61.3.1"},
                                         group.PortArgs()), console);
  EXPECT_NE(plain.err.find("\rupgrade-software: 0/1 done"), std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find("\x1b"), std::string::npos);
}

// The expected text must open standard error, standard output stays empty and the status is 2,
// which sets bad input apart from the 1 of a run in which terminals failed.
TEST_F(HealthyPair, RefusesBadSharedInputBeforeAnythingIsSent) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"door", "set", "--unlock-level", "1", "--unlock-delay", "151", "--sensor-mode", "0", "--sensor-delay", "5"},
       "参数错误!"},
      {{"add-card", ""}, "卡号为空,请输入卡号!"},
      {{"upgrade-software", "/nonexistent/image.dd"}, "升级文件不存在!/nonexistent/image.dd"},
      {{"verify", "--type", "4"}, "--type '4'"},
      {{"verify", "--report", "out.txt"}, "--report out.txt"},
  };
  for (const auto& [args, message] : cases) {
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, 2) << args.front();
    EXPECT_EQ(run.out, "") << args.front();
    EXPECT_EQ(run.err.rfind(message, 0), 0u) << run.err;
  }
  // An absence cannot be waited for, so a stray exchange gets 200 ms to arrive and be recorded
  // before the logs are checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(group.At(0).Exchanges().empty());
  EXPECT_TRUE(group.At(1).Exchanges().empty());
}

TEST(FleetRun, ListRowsThatAreBadAreReportedByLineAndGetNothing) {
  TerminalGroup group;
  ASSERT_TRUE(group.Start({{"127.61.4.1", {}, {}}, {"127.61.4.2", {}, {}}, {"127.61.4.3", {}, {}},
                           {"127.61.4.4", {}, {}}}));
  const TempFile list("building.csv",
                      "ip,type,area,building,unit,room,device number\r\n"
                      "127.61.4.1,单元门口机,01,02,01,0101,01\r\n"
                      "127.61.4.2,5,01,02,01,0101,01\r\n"          // no such device type
                      "127.61.4.3,1,01,02,01,0101,01234567\r\n"    // 19 characters of address
                      "127.61.4,1,01,02,01,0101,01\r\n"            // bad address
                      "127.61.4.4,室内分机,9,,,12,3\r\n");
  const CliRun run = RunInProcess(Join({"set-address", "--targets", list.Path(), "--json"}, group.PortArgs()));
  EXPECT_EQ(run.status, 1);
  ExpectRows(run.Json(), {{"127.61.4.1", "ok", 0, "设置成功!"},
                          {"127.61.4.2", "refused", nullptr, "device type '5'"},
                          {"127.61.4.3", "refused", nullptr, "address text"},
                          {"127.61.4", "refused", nullptr, "IP格式错误,请重新输入!"},
                          {"127.61.4.4", "ok", 0, "设置成功!"}});
  for (const char* line : {"line 3: device type", "line 4: address text", "line 5: IP格式错误"}) {
    EXPECT_NE(run.err.find(list.Path() + " " + line), std::string::npos) << line << "\n" << run.err;
  }
  ASSERT_TRUE(group.At(3).WaitForExchanges(1, 3000));
  // Type 2, then 01, 02, 01, 0101 and 01, the row's cells in column order.
  EXPECT_EQ(group.At(0).State().addressText, u"2010201010101");
  // Type 1, area 9, room 12, device number 3: cells left empty add nothing, and short ones are not
  // padded.
  EXPECT_EQ(group.At(3).State().addressText, u"19123");
  EXPECT_TRUE(group.At(1).Exchanges().empty());
  EXPECT_TRUE(group.At(2).Exchanges().empty());
}

TEST(FleetRun, ScanFindsExactlyTheTerminalsThatAnswer) {
  sim::FleetOptions options;
  // Forty hosts, of which a quarter, ten, refuse connections; thirty are left to be found.
  options.hosts = "127.61.5.10-127.61.5.49";
  // Port 0 lets the system choose a free one; the runs below learn it from fleet.CommandPort().
  options.commandPort = 0;
  options.messagePort = 0;
  options.terminal.commandFault = sim::MakeFaultPlan(Fault::Refuse);
  options.faultFraction = 0.25;
  sim::SimulatedFleet fleet(options);
  const Expected<void> started = fleet.Start();
  ASSERT_TRUE(started) << started.error();
  std::vector<std::string> expected;
  for (const std::string& host : fleet.Hosts()) {
    if (!fleet.IsFaulty(host)) expected.push_back(host);
  }
  // Guards against an empty or wrong expectation, and front() below needs at least one entry.
  ASSERT_EQ(expected.size(), 30u);

  const CliRun run = RunInProcess(
      {"scan", "127.61.5.0/24", "--json", "--command-port", std::to_string(fleet.CommandPort())});
  EXPECT_EQ(run.status, 0) << run.err;
  const nlohmann::json document = run.Json();
  std::vector<std::string> found;
  for (const auto& row : document.at("results")) found.push_back(row.at("ip"));
  EXPECT_EQ(found, expected);
  // A /24 has 256 addresses; leaving out the first and the last gives 254.
  EXPECT_EQ(document.at("scan").at("probed"), 254);
  EXPECT_EQ(document.at("scan").at("found"), 30);

  // The terminals a scan finds become the targets of the operation.
  const CliRun reboot = RunInProcess({"reboot", "--scan", "127.61.5.0/26", "--json", "--command-port",
                                      std::to_string(fleet.CommandPort())});
  EXPECT_EQ(reboot.status, 0) << reboot.err;
  // A /26 spans .0 to .63 and so covers all of .10 to .49: the same thirty answer.
  EXPECT_EQ(reboot.Json().at("summary").at("succeeded"), 30);
  EXPECT_EQ(fleet.State(expected.front())->reboots, 1);
  EXPECT_EQ(fleet.State(fleet.FaultyHosts().front())->reboots, 0);

  // Found terminals get the same checks as named ones: an address text that is too long goes nowhere.
  const CliRun tooLong = RunInProcess({"set-address", "--scan", "127.61.5.0/26", "--device-number", "0123456789",
                                       "--json", "--command-port", std::to_string(fleet.CommandPort())});
  EXPECT_EQ(tooLong.status, 1);
  // The terminals are still found and listed; only the operation is refused, for each of them.
  EXPECT_EQ(tooLong.Json().at("summary").at("refused"), 30);
  EXPECT_TRUE(fleet.State(expected.front())->addressText.empty());
}

TEST(FleetRun, ScanRefusesARangeWiderThanASixteenUnlessAllowed) {
  // A /15 is 131,072 addresses, twice a /16. The refusal names the option that lifts the limit.
  const CliRun wide = RunInProcess({"scan", "127.0.0.0/15", "--command-port", "9"});
  EXPECT_EQ(wide.status, 2);
  EXPECT_NE(wide.err.find("--allow-wide-scan"), std::string::npos);
  EXPECT_EQ(RunInProcess({"verify", "--scan", "127.0.0.0/8", "--command-port", "9"}).status, 2);
  // The /16 is within the limit; what is refused is --scan together with --ip.
  EXPECT_EQ(RunInProcess({"verify", "--scan", "127.0.0.0/16", "--ip", "127.0.0.1"}).status, 2);
  EXPECT_EQ(RunInProcess({"scan", "127.0.0.300/24"}).status, 2);
}

// Six terminals, the third one failing: which of them were touched after the run.
class Rollout : public ::testing::Test {
 protected:
  // Terminals 3 and 5 answer with a bad status, the others work. ips lists them in the same order,
  // so result i belongs to group.At(i).
  void SetUp() override {
    std::vector<TerminalSetup> setups;
    for (int i = 1; i <= 6; ++i) {
      setups.push_back({"127.61.6." + std::to_string(i), i == 3 || i == 5 ? sim::MakeFaultPlan(Fault::BadStatus, 0) : sim::MakeFaultPlan(Fault::None), {}});
    }
    ASSERT_TRUE(group.Start(setups));
    for (int i = 1; i <= 6; ++i) ips.insert(ips.end(), {"--ip", "127.61.6." + std::to_string(i)});
  }
  // The document is held in a variable of its own because the loop refers into it; a temporary
  // could be gone before the first row is read.
  std::vector<std::string> Statuses(const CliRun& run) {
    std::vector<std::string> statuses;
    const nlohmann::json document = run.Json();
    for (const auto& row : document.at("results")) statuses.push_back(row.at("status"));
    return statuses;
  }
  TerminalGroup group;
  std::vector<std::string> ips;
};

// The first three form the canary group. Terminal 3 fails in it, so 4 to 6 are never contacted.
TEST_F(Rollout, CanaryFailureStopsTheRest) {
  const CliRun run = RunInProcess(Join(Join({"reboot", "--canary", "3", "--json"}, ips), group.PortArgs()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Statuses(run), (std::vector<std::string>{"ok", "ok", "failed", "skipped", "skipped", "skipped"}));
  EXPECT_EQ(run.Json().at("results").at(3).at("message"), "skipped: the canary group failed");
  for (std::size_t i = 3; i < 6; ++i) EXPECT_TRUE(group.At(i).Exchanges().empty()) << i;

  // With a group of two, both pass and the rest are released. The failures of 3 and 5 then stop
  // nothing, since no --halt-after is given.
  const CliRun passed = RunInProcess(Join(Join({"reboot", "--canary", "2", "--json"}, ips), group.PortArgs()));
  EXPECT_EQ(Statuses(passed), (std::vector<std::string>{"ok", "ok", "failed", "ok", "failed", "ok"}));
}

// The second failure, at terminal 5, reaches the limit; the first, at 3, did not keep 4 from
// running. With --jobs 1 the outcome is fixed, while more jobs could have had terminal 6 under way
// already.
TEST_F(Rollout, HaltAfterStopsStartingNewExchanges) {
  const CliRun run = RunInProcess(Join(Join({"reboot", "--halt-after", "2", "--jobs", "1", "--json"}, ips), group.PortArgs()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Statuses(run), (std::vector<std::string>{"ok", "ok", "failed", "ok", "failed", "skipped"}));
  EXPECT_EQ(run.Json().at("results").at(5).at("message"), "skipped: halted after 2 failures");
  EXPECT_TRUE(group.At(5).Exchanges().empty());
  EXPECT_EQ(run.Json().at("summary").at("skipped"), 1);
}

TEST(FleetRun, WaitBackReportsTerminalsBackOrMissing) {
  // The reboot is acknowledged by all three; afterwards the second answers verification only after a
  // while and the third never again.
  TerminalGroup group;
  ASSERT_TRUE(group.Start({{"127.61.7.1", {}, {}}, {"127.61.7.2", {}, {}}, {"127.61.7.3", {}, {}}}));
  // The fault covers verify only, so these two still acknowledge the reboot.
  group.At(1).SetCommandFault(CMD_VERIFY, sim::MakeFaultPlan(Fault::Refuse));
  group.At(2).SetCommandFault(CMD_VERIFY, sim::MakeFaultPlan(Fault::Refuse));
  // Started before the run, so the 1.5 seconds include the reboot itself; the check for more than
  // 1.0 second leaves room for that.
  std::thread comesBack([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    group.At(1).SetCommandFault(CMD_VERIFY, sim::MakeFaultPlan(Fault::None));
  });
  // No delay before the first probe, so a healthy terminal is back in under a second. The 4-second
  // wait must outlast the 1.5 seconds of the second terminal.
  const CliRun run = RunInProcess(Join({"reboot", "--wait-back", "4", "--back-delay", "0", "--json", "--ip",
                                        "127.61.7.1", "--ip", "127.61.7.2", "--ip", "127.61.7.3"},
                                       group.PortArgs()));
  comesBack.join();
  EXPECT_EQ(run.status, 1);  // one never came back
  const nlohmann::json results = run.Json().at("results");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].at("back"), "back");
  EXPECT_LT(results[0].at("backAfterSeconds").get<double>(), 1.0);
  EXPECT_EQ(results[1].at("back"), "back");
  EXPECT_GT(results[1].at("backAfterSeconds").get<double>(), 1.0);
  EXPECT_EQ(results[2].at("back"), "missing");
  // A missing terminal keeps the status of its reboot; its absence shows in back, the summary and
  // the exit status.
  for (const auto& row : results) EXPECT_EQ(row.at("status"), "ok");
  EXPECT_EQ(run.Json().at("summary").at("missing"), 1);
}

TEST(FleetRun, ReportRecordsEachTerminalAsCsvOrJson) {
  TerminalGroup group;
  ASSERT_TRUE(group.Start({{"127.61.8.1", {}, {}}, {"127.61.8.2", sim::MakeFaultPlan(Fault::BadStatus, 2), {}}}));
  // No --report-format is given below: the file's ending chooses CSV or JSON.
  const TempFile csv("report.csv", "");
  const TempFile json("report.json", "");
  const std::vector<std::string> targets = {"--ip", "127.61.8.1", "--ip", "127.61.8.2", "--ip", "bad"};
  EXPECT_EQ(RunInProcess(Join(Join({"sync-time", "--report", csv.Path()}, targets), group.PortArgs())).status, 1);
  EXPECT_EQ(RunInProcess(Join(Join({"sync-time", "--report", json.Path()}, targets), group.PortArgs())).status, 1);

  const std::string text = ReadText(csv.Path());
  ASSERT_EQ(text.rfind("\xEF\xBB\xBFtime,operation,target,type,source,status,code,message,back\r\n", 0), 0u) << text;
  std::vector<std::string> lines;
  // Splits at CRLF without keeping it. Text after the last CRLF would be dropped, so the header
  // and three records make exactly four lines when each ends in one.
  for (std::size_t at = 0, next; (next = text.find("\r\n", at)) != std::string::npos; at = next + 2) {
    lines.push_back(text.substr(at, next - at));
  }
  ASSERT_EQ(lines.size(), 4u);
  // 2024-05-01T08:30:12.345Z: 24 characters of UTC time.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(lines[i].find(','), 24u) << lines[i];
  // "--ip #1" opens with a minus: a spreadsheet would try it as a formula, so it is written as text. The
  // code -2 is a number and stays one.
  EXPECT_EQ(lines[1].substr(25), "sync-time,127.61.8.1,2,'--ip #1,ok,0,同步成功!,");
  EXPECT_EQ(lines[2].substr(25), "sync-time,127.61.8.2,2,'--ip #2,failed,-2,同步失败!,");
  // The message holds a comma, so its cell is quoted; a refused row has an empty code, which the
  // JSON below gives as null.
  EXPECT_EQ(lines[3].substr(25), "sync-time,bad,2,'--ip #3,refused,,\"IP格式错误,请重新输入! (bad)\",");

  const nlohmann::json records = nlohmann::json::parse(ReadText(json.Path())).at("records");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].at("operation"), "sync-time");
  EXPECT_EQ(records[1].at("ip"), "127.61.8.2");
  EXPECT_EQ(records[1].at("code"), -2);
  EXPECT_EQ(records[1].at("message"), "同步失败!");
  EXPECT_EQ(records[1].at("time").get<std::string>().size(), 24u);
  EXPECT_EQ(records[2].at("code"), nullptr);
}

TEST(FleetRun, TableListsTerminalsInInputOrderWithTheSummary) {
  TerminalGroup group;
  ASSERT_TRUE(group.Start({{"127.61.9.1", {}, {}}, {"127.61.9.2", sim::MakeFaultPlan(Fault::Refuse), {}}}));
  // The failing terminal is named first and must come first, though its address is the higher one.
  const CliRun run = RunInProcess(Join({"verify", "--ip", "127.61.9.2", "--ip", "127.61.9.1"}, group.PortArgs()));
  EXPECT_EQ(run.status, 1);
  const std::size_t second = run.out.find("127.61.9.2");
  const std::size_t first = run.out.find("127.61.9.1");
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(second, first);
  EXPECT_NE(run.out.find("-1  failed   连接验证失败!"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("0  ok       系统验证成功!"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("verify: 2 terminals, 1 succeeded, 1 failed, 0 skipped, 0 refused"), std::string::npos);
}

// The report replaces its file whole, so it may name none of the files a job reads, whether the job is new
// or resumed from its journal; the refusal comes before anything is sent and leaves the file as it was.
TEST(FleetRun, ReportNamingAFileTheJobReadsIsRefusedBeforeAnythingIsSent) {
  TerminalGroup group;
  ASSERT_TRUE(group.Start({{"127.61.10.1", {}, {}}, {"127.61.10.2", sim::MakeFaultPlan(Fault::BadStatus, 2), {}}}));
  const TempFile list("targets.csv", "ip\n127.61.10.1\n127.61.10.2\n");
  const TempFile image("image.dd", std::string(4096, '\x5a'));
  const TempFile table("netcfg.dat", "<netcfg/>");
  const TempFile newJournal("new.journal", "");
  std::filesystem::remove(std::filesystem::u8path(newJournal.Path()));  // a new job makes its own
  // Two jobs cut short by the failing terminal, to be resumed: one from a targets file, one sending a file.
  const TempFile listJournal("list.journal", "");
  const TempFile imageJournal("image.journal", "");
  for (const TempFile* journal : {&listJournal, &imageJournal}) {
    std::filesystem::remove(std::filesystem::u8path(journal->Path()));
  }
  ASSERT_EQ(RunInProcess(Join({"reboot", "--targets", list.Path(), "--journal", listJournal.Path()}, group.PortArgs()))
                .status,
            1);
  ASSERT_EQ(RunInProcess(Join({"upgrade-software", image.Path(), "--ip", "127.61.10.2", "--journal",
                               imageJournal.Path()}, group.PortArgs()))
                .status,
            1);
  // Without the fault, a resume that got past the check would work and show as an exchange.
  ASSERT_TRUE(group.At(1).SetCommandFault(sim::MakeFaultPlan(Fault::None)));
  // Exchanges of the two jobs may be recorded late; clearing too early would let them turn up in
  // the final check.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  group.At(0).ClearExchanges();
  group.At(1).ClearExchanges();

  struct Case {
    const char* input;
    std::vector<std::string> args;
    // A reference, so the TempFile must outlive the cases; each one here is a local declared
    // before them.
    const TempFile& replaced;
  };
  const std::vector<std::string> ports = group.PortArgs();  // a resume takes the journal's own
  // The format is given outright where the name's ending would not tell it, so that the run cannot
  // be refused for that reason instead.
  const std::vector<Case> cases = {
      {"the targets file",
       Join({"verify", "--targets", list.Path(), "--report", list.Path(), "--report-format", "csv"}, ports), list},
      {"the journal",
       Join({"verify", "--targets", list.Path(), "--journal", newJournal.Path(), "--report", newJournal.Path(),
             "--report-format", "json"}, ports),
       newJournal},
      {"the upgrade file",
       Join({"upgrade-software", image.Path(), "--ip", "127.61.10.1", "--report", image.Path(), "--report-format",
             "csv"}, ports),
       image},
      {"the network table",
       Join({"upgrade-network", table.Path(), "--ip", "127.61.10.1", "--report", table.Path(), "--report-format",
             "json"}, ports),
       table},
      {"the journal being resumed",
       {"resume", listJournal.Path(), "--report", listJournal.Path(), "--report-format", "csv"}, listJournal},
      {"the resumed job's targets file", {"resume", listJournal.Path(), "--report", list.Path()}, list},
      {"the resumed job's upgrade file",
       {"resume", imageJournal.Path(), "--report", image.Path(), "--report-format", "csv"}, image},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // new.journal was removed above, so for that case the refusal must not create it either.
    const bool existed = std::filesystem::exists(std::filesystem::u8path(c.replaced.Path()));
    const std::string before = ReadText(c.replaced.Path());
    const CliRun run = RunInProcess(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The whole of standard error is compared. The path stands twice because the report and the
    // file the job reads have the same name.
    EXPECT_EQ(run.err,
              "--report " + c.replaced.Path() + " is " + c.replaced.Path() + ": the report would replace it\n");
    EXPECT_EQ(std::filesystem::exists(std::filesystem::u8path(c.replaced.Path())), existed);
    EXPECT_EQ(ReadText(c.replaced.Path()), before);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(group.At(0).Exchanges().empty());
  EXPECT_TRUE(group.At(1).Exchanges().empty());
}

}  // namespace
}  // namespace clitest
