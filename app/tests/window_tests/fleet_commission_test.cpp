// 一键开通 in the fleet window: the checked steps run in their order on every terminal, the list shows the
// step each is on and its last step's words (after 停止 the step where it stopped), its record says the same,
// 重试所选 continues a failed row at the step that failed, and 恢复作业... continues a commission's journal.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "command_header.h"
#include "fleet_window_fixture.h"
#include "journal.h"

namespace {

constexpr int kCommissionEntry = 13;  // after the thirteen single operations

std::vector<std::uint32_t> CommandCodes(const sim::SimulatedFleet& fleet, const std::string& host) {
  std::vector<std::uint32_t> codes;
  for (const sim::Exchange& exchange : fleet.Exchanges(host)) {
    if (exchange.port == sim::Port::Command) codes.push_back(exchange.code);
  }
  return codes;
}

// A version 4 commission journal's header over the fleet's terminals, as a job with canary 1, halt-after 2
// and a 3 s wait for terminals writes it. file, stamp: the software image's path and "fileStamp" field, if any.
std::string CommissionHeader(const sim::SimulatedFleet& fleet, const std::string& plan, const std::string& file,
                             const std::string& stamp) {
  const std::string ports = "[" + std::to_string(fleet.CommandPort()) + "," + std::to_string(fleet.MessagePort()) + "]";
  std::string header =
      R"({"kind":"halvanectl journal","version":4,"operation":"commission","plan":")" + plan +
      R"(","networkFile":"","inputs":{"file":")" + file +
      R"(","unlockLevel":"","unlockDelay":"","sensorMode":"","sensorDelay":"","cardNumber":""},"ports":)" + ports +
      R"(,"policy":{"jobs":4,"canary":1,"haltAfter":2,"waitBackMs":3000,"backDelayMs":0,"exchangeTimeoutMs":0},)" +
      stamp + R"("targets":[)";
  const std::vector<std::string> hosts = fleet.Hosts();
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    header += (i > 0 ? "," : "") + std::string(R"({"source":"楼.csv line )") + std::to_string(i + 2) +
              R"(","line":)" + std::to_string(i + 2) + R"(,"ip":")" + hosts[i] +
              R"(","type":"2","address":["","","","",""],"error":""})";
  }
  return header + "]}\n";
}

TEST_F(FleetWindowTest, CommissionRunsTheCheckedStepsInOrderAndRetryContinuesAtTheFailedStep) {
  auto fleet = StartFleet("127.0.141.1-127.0.141.3");
  ASSERT_NE(fleet, nullptr);
  const std::vector<std::string> hosts = fleet->Hosts();
  // The second terminal refuses its clock: status word 0 where 1 means done.
  ASSERT_TRUE(fleet->SetCommandFault(hosts[1], protocol::CMD_SYNC_TIME, sim::MakeFaultPlan(sim::Fault::BadStatus, 0)));
  ImportHosts(hosts);
  session_.Window().SelectComboEntry(IDC_FLEET_OPERATION, kCommissionEntry);
  // The window opens with 设备验证, 设置房号 and 时间同步 checked.
  const std::optional<std::wstring> question = session_.PressAndConfirm(IDC_FLEET_START);
  ASSERT_TRUE(question.has_value()) << "no question before a commission";
  EXPECT_NE(question->find(L"将对 3 台终端执行 一键开通（设备验证、设置房号、时间同步）"), std::wstring::npos)
      << Utf8(*question);
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << Utf8(session_.Status());

  Rows rows = session_.Rows();
  ASSERT_EQ(rows.size(), 3u);
  for (const int good : {0, 2}) {
    EXPECT_EQ(rows[good][kStatus], L"成功");
    EXPECT_EQ(rows[good][kProgress], L"3/3 时间同步");
    EXPECT_EQ(rows[good][kResult], L"时间同步：同步成功! (0)");
  }
  EXPECT_EQ(rows[1][kStatus], L"失败");
  EXPECT_EQ(rows[1][kProgress], L"3/3 时间同步");
  EXPECT_EQ(rows[1][kResult], L"时间同步：同步失败! (-2)");
  const std::vector<std::uint32_t> plan = {protocol::CMD_VERIFY, protocol::CMD_SET_ADDRESS, protocol::CMD_SYNC_TIME};
  for (const std::string& host : hosts) EXPECT_EQ(CommandCodes(*fleet, host), plan) << host;
  EXPECT_NE(session_.Status().find(L"完成 2，失败 1，"), std::wstring::npos) << Utf8(session_.Status());

  // Its record speaks the list's words: a column per step, local time with its offset.
  const std::wstring reportPath = folder_.FilePath(L"commission.csv");
  ASSERT_TRUE(session_.ChooseFile(IDC_FLEET_EXPORT, reportPath));  // returns once the report is written
  const std::string report = ReadFile(reportPath);
  EXPECT_EQ(report.rfind("\xEF\xBB\xBF完成时间,设备IP,设备类型,来源,状态,失败步骤,设备验证,设置房号,时间同步,回连,已设房号\r\n", 0),
            0u) << report;
  for (const int row : {0, 1}) {
    SCOPED_TRACE(hosts[row]);
    const std::string line = ReportLineOf(report, hosts[row]);
    const std::size_t comma = line.find(',');
    ASSERT_NE(comma, std::string::npos) << report;
    EXPECT_TRUE(IsReportTime(line.substr(0, comma))) << line;
    const std::string outcome = row == 0 ? "成功,,系统验证成功! (0),设置成功! (0),同步成功! (0),,"
                                         : "失败,时间同步,系统验证成功! (0),设置成功! (0),同步失败! (-2),,";
    EXPECT_EQ(line.substr(comma + 1), hosts[row] + ",2,fleet.csv 第" + std::to_string(row + 2) + "行," + outcome +
                                          Utf8(rows[row][kAddress]));
  }

  // The clock mended, the failed row again: only its failed step is sent.
  ASSERT_TRUE(fleet->SetCommandFault(hosts[1], protocol::CMD_SYNC_TIME, sim::FaultPlan{}));
  fleet->ClearExchanges(hosts[1]);
  ASSERT_TRUE(session_.SelectRows({1}));
  ASSERT_TRUE(session_.PressAndConfirm(IDC_FLEET_RETRY).has_value());
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << Utf8(session_.Status());
  rows = session_.Rows();
  EXPECT_EQ(rows[1][kStatus], L"成功");
  EXPECT_EQ(rows[1][kResult], L"时间同步：同步成功! (0)");
  EXPECT_EQ(CommandCodes(*fleet, hosts[1]), std::vector<std::uint32_t>{protocol::CMD_SYNC_TIME});
  EXPECT_NE(session_.Status().find(L"完成 3，失败 0，"), std::wstring::npos) << Utf8(session_.Status());
}

// Each command of the stopped commission's terminals answers after this long, well within the tool's wait
// for a reply (3 s): two at a time, the ten verifications alone outlast by far what pressing 停止 takes,
// however busy the machine.
constexpr int kStopDelayMs = 1500;
constexpr std::size_t kStoppedFleetSize = 10;

// 停止 during the first step: the verifications in flight finish, and every row tells the step where its plan
// stopped (the first not done), not the plan's last step; no terminal receives a later step.
TEST_F(FleetWindowTest, StoppedCommissionShowsTheStepWhereEachRowStopped) {
  sim::TerminalOptions slow;
  slow.commandFault = sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, kStopDelayMs);
  auto fleet = StartFleet("127.0.142.1-127.0.142.10", slow, 1.0);
  ASSERT_NE(fleet, nullptr);
  ImportHosts(fleet->Hosts());
  SetSettings(L"2", L"0", L"0");
  session_.Window().SelectComboEntry(IDC_FLEET_OPERATION, kCommissionEntry);
  ASSERT_TRUE(session_.PressAndConfirm(IDC_FLEET_START).has_value()) << "no question before a commission";
  ASSERT_TRUE(ui_driver::WaitUntil([&] { return BegunCount(*fleet) >= 1; }, kJobTimeoutMs)) << "nothing was sent";
  ASSERT_TRUE(session_.Window().ClickAndWait(IDC_FLEET_STOP)) << "停止 was not handled";
  const std::size_t begunAtStop = BegunCount(*fleet);
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << Utf8(session_.Status());

  const Rows rows = session_.Rows();
  ASSERT_EQ(rows.size(), kStoppedFleetSize);
  std::size_t verified = 0;
  for (const auto& row : rows) {
    const std::vector<std::uint32_t> codes = CommandCodes(*fleet, Utf8(row[kIp]));
    EXPECT_EQ(row[kStatus], L"跳过") << Utf8(row[kIp]);
    if (codes.empty()) {
      EXPECT_EQ(row[kProgress], L"1/3 设备验证") << Utf8(row[kIp]);
      EXPECT_EQ(row[kResult], L"设备验证：已停止，未执行") << Utf8(row[kIp]);
      continue;
    }
    ++verified;
    EXPECT_EQ(codes, std::vector<std::uint32_t>{protocol::CMD_VERIFY}) << Utf8(row[kIp]) << ": a step after 停止";
    EXPECT_EQ(row[kProgress], L"2/3 设置房号") << Utf8(row[kIp]);
    EXPECT_EQ(row[kResult], L"设置房号：已停止，未执行") << Utf8(row[kIp]);
  }
  // Besides those begun by then, only the two whose request had not arrived yet (jobs 2) may have gone out.
  EXPECT_GE(verified, 1u);
  EXPECT_LE(verified, begunAtStop + 2);
  EXPECT_LT(verified, kStoppedFleetSize) << "停止 came after every verification";
  EXPECT_EQ(session_.Status().rfind(L"已结束：完成 0，失败 0，跳过 10，无效 0，剩余 0", 0), 0u) << Utf8(session_.Status());
}

// A commission's journal as a kill leaves it, written by hand: of plan verify,sync-time the first terminal
// finished both steps, the second its verification only, the third nothing. 恢复作业... shows the job's own
// rows, plan and settings, asks, and runs the rest through the same journal, each terminal from its first
// unfinished step: nothing to the first, the clock alone to the second, both steps to the third.
TEST_F(FleetWindowTest, ResumedCommissionContinuesEachTerminalAtItsFirstUnfinishedStep) {
  auto fleet = StartFleet("127.0.143.1-127.0.143.3");
  ASSERT_NE(fleet, nullptr);
  const std::vector<std::string> hosts = fleet->Hosts();
  ASSERT_EQ(hosts.size(), 3u);
  std::string journal = CommissionHeader(*fleet, "verify,sync-time", "", "");
  const auto line = [&](std::size_t index, const std::string& rest) {
    journal += R"({"index":)" + std::to_string(index) + R"(,"ip":")" + hosts[index] + R"(",)" + rest + "}\n";
  };
  const std::string verified = R"("step":"verify","status":"ok","code":0,"message":"系统验证成功!","time":"2024-05-01T08:30:12Z")";
  line(0, R"("event":"started","step":"verify","time":"2024-05-01T08:30:11Z")");
  line(0, verified);
  line(1, R"("event":"started","step":"verify","time":"2024-05-01T08:30:11Z")");
  line(1, verified);
  line(0, R"("event":"started","step":"sync-time","time":"2024-05-01T08:30:13Z")");
  line(0, R"("step":"sync-time","status":"ok","code":0,"message":"同步成功!","time":"2024-05-01T08:30:14Z")");
  ASSERT_TRUE(folder_.WriteFile(L"killed.journal", Bytes(journal)));
  const std::wstring path = folder_.FilePath(L"killed.journal");
  SetSettings(L"2", L"0", L"0");
  session_.Window().SetText(IDC_FLEET_WAIT_BACK, L"0");

  ASSERT_TRUE(session_.ChooseFile(IDC_FLEET_RESUME, path));
  const auto question = session_.AnswerBox(kBoxTimeoutMs, IDYES);
  ASSERT_TRUE(question.has_value()) << "no question before the rest of a commission that sets the clock";
  EXPECT_EQ(question->text,
            L"将对 2 台终端执行 一键开通（设备验证、时间同步）（另有 1 台已在之前完成，不再发送），是否继续？");
  EXPECT_EQ(question->defaultButton, IDNO);
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << Utf8(session_.Status());

  // The window shows the job's choice and settings: 一键开通 with exactly its plan's steps.
  EXPECT_EQ(session_.Window().ComboSelection(IDC_FLEET_OPERATION), kCommissionEntry);
  const struct {
    int id;
    bool checked;
  } boxes[] = {{IDC_FLEET_STEP_VERIFY, true},   {IDC_FLEET_STEP_SET_ADDRESS, false}, {IDC_FLEET_STEP_SYNC_TIME, true},
               {IDC_FLEET_STEP_DOOR, false},    {IDC_FLEET_STEP_FTP, false},         {IDC_FLEET_STEP_NETWORK, false},
               {IDC_FLEET_STEP_SOFTWARE, false}};
  for (const auto& box : boxes) {
    const LRESULT state = SendMessageW(session_.Window().Control(box.id), BM_GETCHECK, 0, 0);
    EXPECT_EQ(state == BST_CHECKED, box.checked) << "step box " << box.id;
  }
  EXPECT_EQ(session_.Window().Text(IDC_FLEET_CANARY), L"1");
  EXPECT_EQ(session_.Window().Text(IDC_FLEET_HALT_AFTER), L"2");
  EXPECT_EQ(session_.Window().Text(IDC_FLEET_WAIT_BACK), L"3");

  const Rows rows = session_.Rows();
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][kIp], Wide(hosts[i]));
    EXPECT_EQ(rows[i][kStatus], L"成功") << hosts[i];
    EXPECT_EQ(rows[i][kResult], L"时间同步：同步成功! (0)") << hosts[i];
  }
  EXPECT_EQ(rows[0][kProgress], L"已完成（之前）");
  EXPECT_EQ(rows[1][kProgress], L"2/2 时间同步");
  EXPECT_EQ(rows[2][kProgress], L"2/2 时间同步");
  EXPECT_EQ(session_.Status().rfind(L"已结束：完成 3，失败 0，跳过 0，无效 0，剩余 0", 0), 0u) << Utf8(session_.Status());

  EXPECT_TRUE(CommandCodes(*fleet, hosts[0]).empty()) << "a terminal done earlier was sent to";
  EXPECT_EQ(CommandCodes(*fleet, hosts[1]), std::vector<std::uint32_t>{protocol::CMD_SYNC_TIME});
  EXPECT_EQ(CommandCodes(*fleet, hosts[2]), (std::vector<std::uint32_t>{protocol::CMD_VERIFY, protocol::CMD_SYNC_TIME}));

  // The same journal grew: what it held, then the steps of this run, every terminal's plan now done.
  const std::string after = ReadFile(path);
  EXPECT_EQ(after.rfind(journal, 0), 0u) << "the journal was not appended to";
  EXPECT_GT(after.size(), journal.size());
  const protocol::Expected<JournalContents> read = ReadJournal(Utf8(path));
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->steps.size(), 3u);
  for (std::size_t i = 0; i < read->steps.size(); ++i) {
    EXPECT_EQ(FirstUnfinishedStep(*read->job.plan, read->steps[i]), std::nullopt) << hosts[i];
  }
}

// A commission's journal is refused as a single operation's is, before anything is sent or the list changes:
// one another job holds, and one whose software image changed since the job began.
TEST_F(FleetWindowTest, ACommissionsJournalInUseOrWithAChangedImageIsNotResumed) {
  auto fleet = StartFleet("127.0.144.1-127.0.144.2");
  ASSERT_NE(fleet, nullptr);
  // The image the job began with held "abc": 3 bytes, CRC-32 352441c2.
  std::wstring image = folder_.FilePath(L"image.dd");
  std::replace(image.begin(), image.end(), L'\\', L'/');  // the path stands in JSON as it is
  const std::string journal = CommissionHeader(*fleet, "verify,software,wait-back", Utf8(image),
                                               R"("fileStamp":{"size":3,"crc32":891568578},)");
  const std::wstring path = folder_.FilePath(L"commission.journal");
  const struct {
    const char* name;
    const char* imageNow;
    bool heldByAnotherJob;
    std::wstring box;  // how the window's box begins
  } cases[] = {
      {"held by another job", "abc", true, path + L"\n作业日志正被另一个运行中的任务使用，未发送任何内容!"},
      {"its image changed", "abd", false, L"无法恢复作业日志!\n" + image + L": changed since the job began"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(folder_.WriteFile(L"image.dd", Bytes(c.imageNow)));
    ASSERT_TRUE(folder_.WriteFile(L"commission.journal", Bytes(journal)));
    std::unique_ptr<JournalWriter> held;
    if (c.heldByAnotherJob) {
      protocol::Expected<std::unique_ptr<JournalWriter>> append = JournalWriter::Append(Utf8(path));
      ASSERT_TRUE(append) << append.error();
      held = std::move(*append);
    }
    ASSERT_TRUE(session_.ChooseFile(IDC_FLEET_RESUME, path));
    const auto box = session_.AnswerBox(kBoxTimeoutMs);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text.rfind(c.box, 0), 0u) << Utf8(box->text);
    held.reset();
    EXPECT_FALSE(JobRunning(&session_));
    EXPECT_EQ(session_.RowCount(), 0) << "the list changed";
    EXPECT_TRUE(StaysQuiet(*fleet, 0)) << "a terminal was contacted";
    EXPECT_EQ(ReadFile(path), journal);
  }
}

}  // namespace
