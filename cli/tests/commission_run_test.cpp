// halvanectl commission against simulated terminals on 127.61.20.0/22: a run that stops each terminal at its
// failing step, with its table, JSON and as-built record; per-row door columns; bad input that sends nothing;
// a stop, which ends it as it ends a single operation.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "command_header.h"
#include "terminal_group.h"

using protocol::CMD_GET_DOOR_PARAMS;
using protocol::CMD_SET_ADDRESS;
using protocol::CMD_SET_DOOR_PARAMS;
using protocol::CMD_SYNC_TIME;
using protocol::CMD_VERIFY;

namespace clitest {
namespace {

using sim::Fault;

// args comes in by value, so a caller's list stays as it was and calls can be nested: job first,
// then targets, then the group's port options.
std::vector<std::string> Join(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The command codes in the order the terminal recorded them. Comparing the whole vector catches a
// missing, an extra and a reordered exchange alike.
std::vector<std::uint32_t> Codes(GroupTerminal terminal) {
  std::vector<std::uint32_t> codes;
  for (const sim::Exchange& exchange : terminal.Exchanges()) codes.push_back(exchange.code);
  return codes;
}

TEST(CommissionRun, EachRowStopsAtItsFailingStepAndTheRecordHasAColumnPerStep) {
  TerminalGroup group;
  ASSERT_TRUE(group.Start({{"127.61.20.1", {}, {}}, {"127.61.20.2", {}, {}}, {"127.61.20.3", {}, {}}}));
  // At() counts from zero, so this is 127.61.20.2. The fault applies to sync-time alone:
  // set-address before it must still succeed.
  group.At(1).SetCommandFault(CMD_SYNC_TIME, sim::MakeFaultPlan(Fault::BadStatus, 2));
  // Row 2 wants what the simulated terminal holds (30, high, 10, disabled); row 4 is refused for its cell.
  const TempFile list("building.csv",
                      "ip,room,开锁延时,开锁电平\n127.61.20.1,0202,,\n127.61.20.2,0303,30,高电平\n"
                      "127.61.20.3,0404,30,高电平\n127.61.20.4,0505,300,\n");
  const TempFile report("commission.csv", "");
  const CliRun run = RunInProcess(Join({"commission", "--steps", "door,sync-time,set-address", "--targets", list.Path(),
                                        "--unlock-level", "0", "--unlock-delay", "45", "--sensor-mode", "0",
                                        "--sensor-delay", "10", "--report", report.Path(), "--jobs", "2"},
                                       group.PortArgs()));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("line 5: unlock delay '300' is not 1-150 (nothing sent)"), std::string::npos) << run.err;

  // The door step reads before it writes. Here 45 and 0 differ from the 30 and high the terminal
  // holds, so a write follows.
  EXPECT_EQ(Codes(group.At(0)), (std::vector<std::uint32_t>{CMD_SET_ADDRESS, CMD_SYNC_TIME, CMD_GET_DOOR_PARAMS,
                                                            CMD_SET_DOOR_PARAMS}));
  EXPECT_EQ(Codes(group.At(1)), (std::vector<std::uint32_t>{CMD_SET_ADDRESS, CMD_SYNC_TIME}));
  // Read but not written: the wanted values are those already held, which the report below calls
  // unchanged.
  EXPECT_EQ(Codes(group.At(2)), (std::vector<std::uint32_t>{CMD_SET_ADDRESS, CMD_SYNC_TIME, CMD_GET_DOOR_PARAMS}));
  EXPECT_EQ(group.At(0).State().door.unlockDelay, 45);
  EXPECT_EQ(group.At(0).State().door.unlockLevel, 0);
  // Type 2, then 01 01 01 for the parts the list does not give, room 0202 and device number 01.
  EXPECT_EQ(group.At(0).State().addressText, u"2010101020201");

  const std::string expected =
      "\xEF\xBB\xBFtime,target,type,source,status,failed step,set-address,sync-time,door,back,address\r\n";
  const std::string text = ReadText(report.Path());
  // rfind from position 0 can match only at the start. The check is fatal because the row loop
  // begins right after this header.
  ASSERT_EQ(text.rfind(expected, 0), 0u) << text;
  // Each row after its time cell.
  const std::vector<std::string> rows = {
      ",127.61.20.1,2," + list.Path() + " line 2,ok,,ok (0),ok (0),ok (0),,2010101020201\r\n",
      ",127.61.20.2,2," + list.Path() + " line 3,failed,sync-time,ok (0),failed (-2),skipped: step sync-time failed,,"
      "2010101030301\r\n",
      ",127.61.20.3,2," + list.Path() + " line 4,ok,,ok (0),ok (0),unchanged (0),,2010101040401\r\n",
      ",127.61.20.4,2," + list.Path() + " line 5,refused,,refused: unlock delay '300' is not 1-150,"
      "refused: unlock delay '300' is not 1-150,refused: unlock delay '300' is not 1-150,,\r\n",
  };
  // Cuts the text at each CRLF, keeping the ending, and compares from the first comma on, since
  // the time cell differs from run to run.
  std::size_t at = expected.size();
  for (const std::string& row : rows) {
    const std::size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(at, end + 2 - at);
    const std::size_t comma = line.find(',');
    EXPECT_EQ(line.substr(comma), row);
    at = end + 2;
  }
  EXPECT_NE(run.out.find("commission set-address,sync-time,door: 4 terminals, 2 succeeded, 1 failed, 0 skipped, 1 refused"),
            std::string::npos)
      << run.out;
}

TEST(CommissionRun, JsonNamesEveryStepsOutcomeAndTheWaitForPushedTerminals) {
  TerminalGroup group;
  ASSERT_TRUE(group.Start({{"127.61.21.1", {}, {}}, {"127.61.21.2", {}, {}}}));
  // Only the second terminal's network step fails; its verify, which comes first in the plan,
  // still passes.
  group.At(1).SetCommandFault(protocol::CMD_UPGRADE_NETCFG, sim::MakeFaultPlan(Fault::BadStatus, 2));
  const TempFile table("net.dat", "net table");
  const CliRun run = RunInProcess(Join({"commission", "--steps", "network,verify", "--network", table.Path(),
                                        "--wait-back", "5", "--back-delay", "0", "--json", "--ip", "127.61.21.1",
                                        "--ip", "127.61.21.2"},
                                       group.PortArgs()));
  EXPECT_EQ(run.status, 1) << run.err;
  const nlohmann::json document = run.Json();
  // The plan puts verify before network although --steps names it second, and --wait-back adds a
  // last entry. The steps arrays below follow this order: [1] is network, [2] the wait.
  EXPECT_EQ(document.at("plan"), nlohmann::json({"verify", "network", "wait-back"}));
  const nlohmann::json& results = document.at("results");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].at("status"), "ok");
  EXPECT_EQ(results[0].at("back"), "back");
  EXPECT_EQ(results[0].at("steps")[1].at("message"), "网络配置表升级成功!");
  EXPECT_EQ(results[0].at("steps")[2].at("status"), "ok");
  EXPECT_EQ(results[1].at("status"), "failed");
  EXPECT_EQ(results[1].at("failedStep"), "network");
  EXPECT_EQ(results[1].at("steps")[1].at("code"), -2);
  EXPECT_EQ(results[1].at("steps")[2].at("outcome"), "skipped: step network failed");
  EXPECT_EQ(group.At(0).State().networkTableBytes, 9u);
  // The terminal whose push failed is not waited for, so one is counted as back.
  EXPECT_EQ(document.at("summary").at("back"), 1);
}

TEST(CommissionRun, BadInputSendsNothing) {
  TerminalGroup group;
  ASSERT_TRUE(group.Start({{"127.61.22.1", {}, {}}}));
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"commission", "--steps", "verify,reboot"}, "unknown step 'reboot'"},
      {{"commission", "--steps", "verify,software"}, "the step software sends a file: give --software FILE"},
      {{"commission", "--steps", "network"}, "the step network sends a file: give --network FILE"},
      {{"commission", "--steps", "software", "--software", "/nonexistent/image.dd"}, "/nonexistent/image.dd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The target is real and listening, so an exchange sent by mistake in any of the cases would
    // show in the check after the loop.
    const CliRun run = RunInProcess(Join(Join(c.args, {"--ip", "127.61.22.1"}), group.PortArgs()));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
  EXPECT_TRUE(group.At(0).Exchanges().empty());
}

TEST(CommissionRun, TheSoftwarePushShowsProgressOnAConsoleAndTheWaitFollows) {
  TerminalGroup group;
  ASSERT_TRUE(group.Start({{"127.61.23.1", {}, {}}}));
  // The terminal takes its time to acknowledge, so the board is drawn while it is busy.
  group.At(0).SetCommandFault(protocol::CMD_UPGRADE_SOFTWARE, sim::MakeFaultPlan(Fault::Delay, 0, 0, 700));
  // 1 << 20 bytes are the 1.0 MiB in the progress line.
  const TempFile software("image.dd", std::string(1 << 20, '\x22'));
  cli::ConsoleFacts console;
  console.errIsTerminal = true;
  console.errAnsi = true;
  const CliRun run = RunInProcess(Join({"commission", "--steps", "software,verify", "--software", software.Path(),
                                        "--wait-back", "5", "--back-delay", "0", "--ip", "127.61.23.1"},
                                       group.PortArgs()),
                                  console);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("commission software: 0/1 done, 0 failed, 1 sending; 1.0 MiB of 1.0 MiB sent"),
            std::string::npos)
      << run.err;
  // The second verify is the wait's probe; the first is the plan's own, run before the push.
  EXPECT_EQ(Codes(group.At(0)), (std::vector<std::uint32_t>{CMD_VERIFY, protocol::CMD_UPGRADE_SOFTWARE, CMD_VERIFY}));
  EXPECT_EQ(group.At(0).State().softwareImageBytes, 1u << 20);
  EXPECT_NE(run.out.find("back after"), std::string::npos) << run.out;
}

// Both kinds of job end a stop alike: the exchange in flight finishes, nothing new starts, every terminal is
// listed and recorded, and the status is 130.
TEST(CommissionRun, AStopEndsACommissionAsItEndsASingleOperation) {
  struct Case {
    std::vector<std::string> job;
    std::vector<std::string> statuses;  // of the three rows, the first terminal's exchange in flight at the stop
  };
  const Case cases[] = {
      {{"sync-time"}, {"ok", "skipped", "skipped"}},
      // The first terminal's verify finishes; its sync-time never begins.
      {{"commission", "--steps", "verify,sync-time"}, {"skipped", "skipped", "skipped"}},
  };
  const sim::FaultPlan slow = sim::MakeFaultPlan(Fault::Delay, 0, 0, 400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job.front());
    // A new group for each case, so the exchange counts at the end start from zero.
    TerminalGroup group;
    ASSERT_TRUE(group.Start({{"127.61.23.11", slow, {}}, {"127.61.23.12", slow, {}}, {"127.61.23.13", slow, {}}}));
    const TempFile report("stopped.json", "");
    StopRequest stop;
    // As Ctrl-C would, once the first exchange has begun (its answer is 400 ms away).
    std::thread interrupter([&group, &stop] {
      // The deadline lets the thread end, and join return, even when no exchange ever begins.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (group.At(0).Exchanges().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      stop.Request();
    });
    // With --jobs 1 a single terminal has an exchange in flight at the stop; more jobs would have
    // started the other two.
    const CliRun run = RunInProcess(Join(Join(c.job, {"--ip", "127.61.23.11", "--ip", "127.61.23.12", "--ip",
                                                      "127.61.23.13", "--jobs", "1", "--json", "--report", report.Path()}),
                                         group.PortArgs()),
                                    {}, &stop);
    // Joined before the first ASSERT on the results: one that failed earlier would leave the test
    // with the thread still joinable, which ends the whole process through std::terminate.
    interrupter.join();
    EXPECT_EQ(run.status, 130) << run.err;
    const nlohmann::json results = run.Json().at("results");
    const nlohmann::json records = nlohmann::json::parse(ReadText(report.Path())).at("records");
    ASSERT_EQ(results.size(), 3u);
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(results[i].at("status"), c.statuses[i]) << "row " << i + 1;
      EXPECT_EQ(records[i].at("status"), c.statuses[i]) << "row " << i + 1;
    }
    EXPECT_EQ(group.At(0).Exchanges().size(), 1u);
    EXPECT_TRUE(group.At(1).Exchanges().empty());
    EXPECT_TRUE(group.At(2).Exchanges().empty());
  }
}

}  // namespace
}  // namespace clitest
