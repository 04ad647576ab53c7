// The fleet window driven as an installer would: a list imported from a CSV with bad rows, faulty and absent
// terminals; verify, set address, upgrades with canary and halt-after, stop, report, closing, keyboard, and
// that the window keeps answering while 20 terminals receive a large image (how quickly: fleet_window_bench).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bounded_wait.h"
#include "fleet_session.h"
#include "fleet_window_fixture.h"
#include "host_address.h"
#include "icon_reading.h"
#include "journal.h"
#include "keyboard.h"
#include "resource.h"
#include "scratch_folder.h"
#include "shared_tool_test.h"
#include "simulated_fleet.h"
#include "tool_session.h"
#include "window_search.h"

using protocol::Expected;

namespace {

// The installer's list: 45 terminals that answer (some of them faulty), 3 addresses where nobody listens,
// and 2 rows the window must refuse. Header in Chinese, BOM, CRLF; the room differs per row.
struct BuildingList {
  std::string csv;
  std::vector<std::string> live, absent;
  std::string RoomOf(std::size_t i) const { return std::to_string(1001 + i); }
};

BuildingList MakeBuildingList(const sim::SimulatedFleet& fleet) {
  BuildingList list;
  list.live = fleet.Hosts();
  list.absent = {"127.0.121.1", "127.0.121.2", "127.0.121.3"};
  list.csv = "\xEF\xBB\xBF设备IP,设备类型,区,栋,单元,房号,设备编号\r\n";
  for (std::size_t i = 0; i < list.live.size(); ++i) {
    // Types by name and by code alike.
    list.csv += list.live[i] + (i % 2 ? ",单元门口机" : ",2") + ",01,02,03," + list.RoomOf(i) + ",01\r\n";
    if (i == 10) list.csv += "127.0.120,2,01,02,03,0101,01\r\n";  // three groups: no IP
    if (i == 20) list.csv += "127.0.120.200,9,01,02,03,0101,01\r\n";  // no such device type
  }
  for (const std::string& ip : list.absent) list.csv += ip + ",2,01,02,03,0101,01\r\n";
  return list;
}

const Rows::value_type* RowOf(const Rows& rows, const std::string& ip) {
  for (const auto& row : rows) {
    if (row[kIp] == Wide(ip)) return &row;
  }
  return nullptr;
}

TEST_F(FleetWindowTest, ImportedBuildingIsVerifiedThenEachTerminalGetsItsOwnAddress) {
  sim::TerminalOptions faulty;
  faulty.commandFault = sim::MakeFaultPlan(sim::Fault::BadStatus, 0);
  auto fleet = StartFleet("127.0.120.1-127.0.120.45", faulty, 0.1);
  ASSERT_NE(fleet, nullptr);
  const BuildingList list = MakeBuildingList(*fleet);
  Import(list.csv);

  Rows rows = session_.Rows();
  ASSERT_EQ(rows.size(), 50u);
  const auto* noIp = RowOf(rows, "127.0.120");
  ASSERT_NE(noIp, nullptr);
  EXPECT_EQ((*noIp)[kStatus], L"无效");
  EXPECT_EQ((*noIp)[kResult].rfind(L"IP格式错误,请重新输入!", 0), 0u) << Utf8((*noIp)[kResult]);
  EXPECT_EQ((*noIp)[kSource], L"fleet.csv 第13行");
  const auto* noType = RowOf(rows, "127.0.120.200");
  ASSERT_NE(noType, nullptr);
  EXPECT_EQ((*noType)[kStatus], L"无效");
  EXPECT_FALSE((*noType)[kResult].empty());
  EXPECT_EQ((*RowOf(rows, list.live[0]))[kAddress], L"2010203100101");

  rows = Run(0);  // 设备验证
  for (std::size_t i = 0; i < list.live.size(); ++i) {
    const auto* row = RowOf(rows, list.live[i]);
    ASSERT_NE(row, nullptr) << list.live[i];
    if (fleet->IsFaulty(list.live[i])) {
      EXPECT_EQ((*row)[kStatus], L"失败") << list.live[i];
      EXPECT_EQ((*row)[kResult].rfind(L"连接验证失败! (", 0), 0u) << Utf8((*row)[kResult]);
    } else {
      EXPECT_EQ((*row)[kStatus], L"成功") << list.live[i];
      EXPECT_EQ((*row)[kResult], L"系统验证成功! (0)");
    }
  }
  for (const std::string& ip : list.absent) {
    EXPECT_EQ((*RowOf(rows, ip))[kStatus], L"失败");
    EXPECT_EQ((*RowOf(rows, ip))[kResult], L"连接验证失败! (-1)");
  }
  EXPECT_EQ((*RowOf(rows, "127.0.120.200"))[kStatus], L"无效");
  EXPECT_TRUE(fleet->Exchanges("127.0.120.200").empty()) << "a refused row is never sent to";
  // The counts are the list's, the two bad rows among them.
  std::size_t faultyCount = 0;
  for (const std::string& ip : list.live) faultyCount += fleet->IsFaulty(ip) ? 1 : 0;
  const std::wstring counts = L"已结束：完成 " + std::to_wstring(list.live.size() - faultyCount) + L"，失败 " +
                              std::to_wstring(faultyCount + list.absent.size()) + L"，跳过 0，无效 2，剩余 0";
  EXPECT_EQ(session_.Status().rfind(counts, 0), 0u) << Utf8(session_.Status());
  ExpectEveryTextFits();

  rows = Run(1);  // 设置房号
  for (std::size_t i = 0; i < list.live.size(); ++i) {
    if (fleet->IsFaulty(list.live[i])) continue;
    const auto state = fleet->State(list.live[i]);
    ASSERT_TRUE(state.has_value());
    const std::string expected = "2010203" + list.RoomOf(i) + "01";
    EXPECT_EQ(state->addressText, std::u16string(expected.begin(), expected.end())) << list.live[i];
    EXPECT_EQ((*RowOf(rows, list.live[i]))[kResult], L"设置成功! (0)");
  }

  // The report holds the same outcome for every row.
  const std::wstring reportPath = folder_.FilePath(L"report.csv");
  ASSERT_TRUE(session_.ChooseFile(IDC_FLEET_EXPORT, reportPath));  // returns once the report is written
  const std::string report = ReadFile(reportPath);
  EXPECT_EQ(report.rfind("\xEF\xBB\xBF完成时间,操作,设备IP,设备类型,来源,状态,返回码,结果,回连,已设房号\r\n", 0), 0u);
  for (const std::string& ip : list.live) {
    const std::string status = fleet->IsFaulty(ip) ? ",失败," : ",成功,0,";
    EXPECT_NE(report.find("设置房号," + ip + ","), std::string::npos) << ip;
    const std::size_t at = report.find("," + ip + ",");
    ASSERT_NE(at, std::string::npos);
    const std::string line = report.substr(at, report.find('\n', at) - at);
    EXPECT_NE(line.find(status), std::string::npos) << line;
  }
  // In the window's words, as its list shows them; the bad row refused by the job.
  for (const std::string& ip : list.absent) EXPECT_NE(report.find("," + ip + ",2,fleet.csv 第"), std::string::npos);
  EXPECT_NE(report.find(",设置房号,127.0.120,2,fleet.csv 第13行,无效,,\"IP格式错误,请重新输入! (127.0.120)\""),
            std::string::npos);
}

// Local times with their offset as the list shows them: "2026-12-17 19:40:12 +08:00" (the report's: IsReportTime).
const std::wregex kListTime(LR"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d\d:\d\d$)");

// Rows run by different jobs keep their own operation in the report: door records read from all, then one
// retried with 设备验证; a row added afterwards was never run; a bad row, never sent to, is refused by the last
// job. All in the window's words.
TEST_F(FleetWindowTest, ReportAfterMixedJobsNamesEachRowsOwnOperation) {
  auto fleet = StartFleet("127.0.135.1-127.0.135.3");
  ASSERT_NE(fleet, nullptr);
  const std::vector<std::string> hosts = fleet->Hosts();
  Import("ip\n" + hosts[0] + "\n" + hosts[1] + "\n" + hosts[2] + "\n127.0.135\n");
  Rows rows = Run(8);  // 获取配置
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_TRUE(session_.SelectRows({1}));
  session_.Window().SelectComboEntry(IDC_FLEET_OPERATION, 0);  // 设备验证
  // Until the retry is handled the status still tells of the first job's end; and 添加 does nothing while
  // a job is shown.
  ASSERT_TRUE(session_.Window().ClickAndWait(IDC_FLEET_RETRY));
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << Utf8(session_.Status());
  session_.Window().SetText(IDC_FLEET_IP, L"127.0.135.9");
  session_.Window().Click(IDC_FLEET_ADD);
  ASSERT_TRUE(session_.WaitForRowCount(5)) << session_.RowCount() << " rows; " << Utf8(session_.Status());

  rows = session_.Rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1][kResult], L"系统验证成功! (0)");
  EXPECT_EQ(rows[0][kResult], L"开锁延时：30 开锁电平：高电平 门磁延时：10 门磁控制：禁用 (0)");
  for (const int row : {0, 1, 2}) EXPECT_TRUE(std::regex_match(rows[row][kFinished], kListTime)) << Utf8(rows[row][kFinished]);

  const std::wstring reportPath = folder_.FilePath(L"mixed.csv");
  ASSERT_TRUE(session_.ChooseFile(IDC_FLEET_EXPORT, reportPath));  // returns once the report is written
  const std::string report = ReadFile(reportPath);
  ASSERT_FALSE(report.empty());
  const struct {
    std::string ip;
    std::string afterTime;  // the line from the operation on (empty for a row never run)
  } expected[] = {
      {hosts[0], "获取配置," + hosts[0] + ",2,fleet.csv 第2行,成功,0,开锁延时：30 开锁电平：高电平 门磁延时：10 门磁控制：禁用 (0),"},
      {hosts[1], "设备验证," + hosts[1] + ",2,fleet.csv 第3行,成功,0,系统验证成功! (0),"},
      {hosts[2], "获取配置," + hosts[2] + ",2,fleet.csv 第4行,成功,0,开锁延时：30 开锁电平：高电平 门磁延时：10 门磁控制：禁用 (0),"},
      {"127.0.135", "设备验证,127.0.135,2,fleet.csv 第5行,无效,,\"IP格式错误,请重新输入! (127.0.135)\","},
      {"127.0.135.9", ",127.0.135.9,2,添加,跳过,,未执行,"},
  };
  for (const auto& row : expected) {
    SCOPED_TRACE(row.ip);
    const std::string line = ReportLineOf(report, row.ip);
    const std::size_t comma = line.find(',');
    ASSERT_NE(comma, std::string::npos) << line;
    EXPECT_TRUE(IsReportTime(line.substr(0, comma))) << line;
    EXPECT_EQ(line.substr(comma + 1), row.afterTime);
  }
}

// A resumed job in the window's words: a terminal cut off by the job's own deadline, a row its first run
// refused, and one done earlier (no bytes or time of this run to show).
TEST_F(FleetWindowTest, ResumedJobSaysItsReasonsInChinese) {
  sim::TerminalOptions silent;
  silent.commandFault = sim::MakeFaultPlan(sim::Fault::Silent);
  auto fleet = StartFleet("127.0.136.1", silent, 1.0);
  ASSERT_NE(fleet, nullptr);
  const std::string ports = "[" + std::to_string(fleet->CommandPort()) + "," + std::to_string(fleet->MessagePort()) + "]";
  const std::string journal =
      R"({"kind":"halvanectl journal","version":1,"operation":"verify","inputs":{"file":"","unlockLevel":"",)"
      R"("unlockDelay":"","sensorMode":"","sensorDelay":"","cardNumber":""},"ports":)" + ports +
      R"(,"policy":{"canary":0,"haltAfter":0,"waitBackMs":0,"backDelayMs":0,"exchangeTimeoutMs":500},"targets":[)"
      R"({"source":"名单.csv line 2","line":2,"ip":"127.0.136.1","type":"2","address":["","","","",""],"error":""},)"
      R"({"source":"名单.csv line 3","line":3,"ip":"127.0.136.1","type":"2","address":["","","","",""],)"
      R"("error":"duplicate of line 2","fault":{"problem":"duplicate","text":"名单.csv line 2","part":0,"count":2,)"
      R"("limit":0,"line":2}},)"
      R"({"source":"名单.csv line 4","line":4,"ip":"127.0.136.2","type":"6","address":["","","","",""],"error":""}]})"
      "\n"
      R"({"source":"名单.csv line 4","ip":"127.0.136.2","type":"6","status":"ok","code":0,)"
      R"("message":"系统验证成功!","seconds":0.02,"index":2,"time":"2024-05-01T08:30:12Z"})"
      "\n";
  ASSERT_TRUE(folder_.WriteFile(L"stopped.journal", Bytes(journal)));
  ASSERT_TRUE(session_.ChooseFile(IDC_FLEET_RESUME, folder_.FilePath(L"stopped.journal")));
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << Utf8(session_.Status());

  const Rows rows = session_.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][kStatus], L"失败");
  EXPECT_EQ(rows[0][kResult].rfind(L"连接验证失败! (", 0), 0u) << Utf8(rows[0][kResult]);
  const std::wstring deadline = L"，已达单台时限 0.5 秒";
  ASSERT_GE(rows[0][kResult].size(), deadline.size());
  EXPECT_EQ(rows[0][kResult].substr(rows[0][kResult].size() - deadline.size()), deadline) << Utf8(rows[0][kResult]);
  EXPECT_EQ(rows[0][kSource], L"名单.csv 第2行");
  EXPECT_EQ(rows[1][kStatus], L"无效");
  EXPECT_EQ(rows[1][kResult], L"与第2行的IP重复!");
  EXPECT_EQ(rows[2][kStatus], L"成功");
  EXPECT_EQ(rows[2][kType], L"保安机");
  EXPECT_EQ(rows[2][kProgress], L"已完成（之前）");
  EXPECT_EQ(fleet->Exchanges("127.0.136.1").size(), 1u);
}

// A reboot cut off by a kill while the first terminal's exchange was in flight: the resume leaves that row
// in doubt and sends it nothing; only a retry of the row, which the user asks for, reboots it again.
TEST_F(FleetWindowTest, ResumedRebootHoldsTheTerminalInDoubtUntilItsRowIsRetried) {
  auto fleet = StartFleet("127.0.139.1-127.0.139.2");
  ASSERT_NE(fleet, nullptr);
  const std::string ports = "[" + std::to_string(fleet->CommandPort()) + "," + std::to_string(fleet->MessagePort()) + "]";
  const std::string journal =
      R"({"kind":"halvanectl journal","version":4,"operation":"reboot","inputs":{"file":"","unlockLevel":"",)"
      R"("unlockDelay":"","sensorMode":"","sensorDelay":"","cardNumber":""},"ports":)" + ports +
      R"(,"policy":{"jobs":1,"canary":0,"haltAfter":0,"waitBackMs":0,"backDelayMs":0,"exchangeTimeoutMs":0},)"
      R"("targets":[{"source":"127.0.139.1","line":0,"ip":"127.0.139.1","type":"2","address":["","","","",""],)"
      R"("error":""},{"source":"127.0.139.2","line":0,"ip":"127.0.139.2","type":"2","address":["","","","",""],)"
      R"("error":""}]})"
      "\n"
      R"({"event":"started","index":0,"ip":"127.0.139.1","time":"2024-05-01T08:30:12Z"})"
      "\n";
  ASSERT_TRUE(folder_.WriteFile(L"killed.journal", Bytes(journal)));
  ASSERT_TRUE(session_.ChooseFile(IDC_FLEET_RESUME, folder_.FilePath(L"killed.journal")));
  const auto question = session_.AnswerBox(kBoxTimeoutMs, IDYES);
  ASSERT_TRUE(question.has_value());
  EXPECT_EQ(question->text, L"将对 1 台终端执行 设备重启（另有 1 台上次中断时结果不明，不重发），是否继续？");
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << Utf8(session_.Status());

  Rows rows = session_.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][kStatus], L"不明");
  EXPECT_EQ(rows[0][kResult], L"上次运行在交换途中中断，不知终端是否已执行；未重发，重试该行才会再发");
  EXPECT_EQ(rows[0][kProgress], L"");
  EXPECT_EQ(rows[1][kStatus], L"成功");
  EXPECT_EQ(session_.Status().rfind(L"已结束：完成 1，失败 0，跳过 0，无效 0，不明 1，剩余 0", 0), 0u)
      << Utf8(session_.Status());
  EXPECT_TRUE(fleet->Exchanges("127.0.139.1").empty()) << "held in doubt, yet rebooted";
  EXPECT_EQ(fleet->State("127.0.139.2")->reboots, 1);

  ASSERT_TRUE(session_.SelectRows({0}));
  ASSERT_TRUE(session_.PressAndConfirm(IDC_FLEET_RETRY).has_value());
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << Utf8(session_.Status());
  rows = session_.Rows();
  EXPECT_EQ(rows[0][kStatus], L"成功");
  EXPECT_EQ(fleet->State("127.0.139.1")->reboots, 1);
  EXPECT_EQ(fleet->State("127.0.139.2")->reboots, 1);
}

// Canary and halt-after on an upgrade: the faulty terminal is the fifth row of eight, jobs 1.
struct RolloutCase {
  const char* name;
  const wchar_t* canary;
  const wchar_t* haltAfter;
  const wchar_t* skippedWords;  // what the rows after the faulty one say
};

const RolloutCase kRolloutCases[] = {
    {"HaltAfterOneFailure", L"2", L"1", L"失败1台后停止，未执行"},
    {"CanaryGroupWithAFailure", L"5", L"0", L"先行台数中有失败，未执行"},
};

class FleetRolloutTest : public FleetWindowTest, public ::testing::WithParamInterface<RolloutCase> {};

TEST_P(FleetRolloutTest, StopsWhereItShouldAndSendsNothingAfter) {
  sim::TerminalOptions faulty;
  faulty.commandFault = sim::MakeFaultPlan(sim::Fault::BadStatus, 0);
  // The eighth terminal of eight is the faulty one (an eighth of them); the list puts it fifth.
  const std::string range = GetParam().canary[0] == L'2' ? "127.0.122.1-127.0.122.8" : "127.0.123.1-127.0.123.8";
  auto fleet = StartFleet(range, faulty, 0.125);
  ASSERT_NE(fleet, nullptr);
  std::vector<std::string> order = fleet->Hosts();
  ASSERT_TRUE(fleet->IsFaulty(order.back()));
  order.insert(order.begin() + 4, order.back());
  order.pop_back();
  std::string csv = "ip,type\n";
  for (const std::string& ip : order) csv += ip + ",2\n";
  Import(csv);

  ASSERT_TRUE(folder_.WriteFile(L"image.dd", std::vector<std::uint8_t>(65536, 0x5A)));
  session_.Window().SetText(IDC_FLEET_SOFTWARE_PATH, folder_.FilePath(L"image.dd"));
  SetSettings(L"1", GetParam().canary, GetParam().haltAfter);
  const Rows rows = Run(6);  // 升级软件
  ASSERT_EQ(rows.size(), 8u);
  ExpectEveryTextFits();
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i][kStatus], L"成功") << i;
    EXPECT_EQ(rows[i][kResult], L"软件升级已启动，请等待终端完成升级! (0)");
    EXPECT_EQ(rows[i][kProgress], L"64.0 KiB / 64.0 KiB");
    EXPECT_EQ(fleet->State(order[i])->softwareImageBytes, 65536u);
  }
  EXPECT_EQ(rows[4][kStatus], L"失败");
  EXPECT_EQ(rows[4][kResult].rfind(L"软件升级失败! (", 0), 0u) << Utf8(rows[4][kResult]);
  for (std::size_t i = 5; i < 8; ++i) {
    EXPECT_EQ(rows[i][kStatus], L"跳过") << i;
    EXPECT_EQ(rows[i][kResult], GetParam().skippedWords);
    EXPECT_TRUE(fleet->Exchanges(order[i]).empty()) << order[i] << " was contacted";
  }
  EXPECT_EQ(session_.Status().rfind(L"已结束：完成 4，失败 1，跳过 3，无效 0，剩余 0", 0), 0u) << Utf8(session_.Status());
}

INSTANTIATE_TEST_SUITE_P(Cases, FleetRolloutTest, ::testing::ValuesIn(kRolloutCases), ByName());

TEST_F(FleetWindowTest, StopLetsTheExchangesInFlightFinishAndSkipsTheRest) {
  const auto fleet = StopAfterTwo("127.0.124.1-127.0.124.20", 1500, 0);  // 设备验证
  ASSERT_NE(fleet, nullptr);

  const Rows rows = session_.Rows();
  std::size_t succeeded = 0, skipped = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i][kStatus] == L"成功") {
      ++succeeded;
      EXPECT_EQ(skipped, 0u) << "rows run in list order";
    } else {
      EXPECT_EQ(rows[i][kStatus], L"跳过");
      EXPECT_EQ(rows[i][kResult], L"已停止，未执行");
      EXPECT_TRUE(fleet->Exchanges(Utf8(rows[i][kIp])).empty());
      ++skipped;
    }
  }
  EXPECT_GE(succeeded, 2u);
  // Once 停止 was handled no exchange begins: besides those begun by then, only the two in flight whose
  // request had not arrived yet (jobs 2) may finish. Counted from what had begun then, not from the clock, so
  // a slow machine changes nothing.
  EXPECT_LE(succeeded, begunAtStop_ + 2) << "a terminal was contacted after 停止";
  EXPECT_EQ(succeeded + skipped, 20u);
}

// A stopped job resumes from its journal: only the terminals it had not finished are contacted, each once.
TEST_F(FleetWindowTest, ResumedJournalContactsOnlyWhatTheStoppedJobLeft) {
  const auto fleet = StopAfterTwo("127.0.127.1-127.0.127.12", 1000, 5);  // 设备重启
  ASSERT_NE(fleet, nullptr);
  std::size_t doneBefore = 0;
  for (const auto& row : session_.Rows()) doneBefore += row[kStatus] == L"成功" ? 1 : 0;
  ASSERT_LT(doneBefore, 12u);

  const std::wstring journal = TheJournal();
  ASSERT_FALSE(journal.empty()) << "no journal in the journal folder";
  SetSettings(L"12", L"0", L"0");
  ASSERT_TRUE(session_.ChooseFile(IDC_FLEET_RESUME, journal));
  const auto question = session_.AnswerBox(kBoxTimeoutMs, IDYES);
  ASSERT_TRUE(question.has_value());
  EXPECT_EQ(question->text, L"将对 " + std::to_wstring(12 - doneBefore) + L" 台终端执行 设备重启（另有 " +
                                std::to_wstring(doneBefore) + L" 台已在之前完成，不再发送），是否继续？");
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << Utf8(session_.Status());

  const Rows rows = session_.Rows();
  ASSERT_EQ(rows.size(), 12u);
  for (const auto& row : rows) {
    EXPECT_EQ(row[kStatus], L"成功") << Utf8(row[kIp]);
    EXPECT_EQ(fleet->Exchanges(Utf8(row[kIp])).size(), 1u) << Utf8(row[kIp]) << " contacted again or never";
  }
  // A terminal counts its exchange as ended a moment after its reply went out, maybe after the window saw it.
  EXPECT_TRUE(ui_driver::WaitUntil([&] { return fleet->ExchangeCount() >= 12u; }, ui_driver::kActionTimeoutMs));
  EXPECT_EQ(fleet->ExchangeCount(), 12u);
}

// A journal another job holds is not resumed: the window says so and contacts nobody.
TEST_F(FleetWindowTest, AJournalInUseByAnotherJobIsNotResumed) {
  const auto fleet = StopAfterTwo("127.0.129.1-127.0.129.6", 1000, 5);  // 设备重启
  ASSERT_NE(fleet, nullptr);
  const std::size_t exchangesBefore = BegunCount(*fleet);
  const std::wstring journal = TheJournal();
  ASSERT_FALSE(journal.empty()) << "no journal in the journal folder";
  const std::string before = ReadFile(journal);
  {
    // Another job holds it, as a second halvanectl resume would.
    Expected<std::unique_ptr<JournalWriter>> held = JournalWriter::Append(Utf8(journal));
    ASSERT_TRUE(held) << held.error();
    ASSERT_TRUE(session_.ChooseFile(IDC_FLEET_RESUME, journal));
    const auto box = session_.AnswerBox(kBoxTimeoutMs);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text, journal + L"\n作业日志正被另一个运行中的任务使用，未发送任何内容!");
  }
  EXPECT_FALSE(JobRunning(&session_));
  EXPECT_TRUE(StaysQuiet(*fleet, exchangesBefore)) << "a terminal was contacted";
  EXPECT_EQ(BegunCount(*fleet), exchangesBefore) << "a terminal was contacted";
  EXPECT_EQ(ReadFile(journal), before);
}

// A scan adds the terminals that answer to the list, as found by a scan, and nothing for silent addresses.
TEST_F(FleetWindowTest, ScanAddsTheTerminalsThatAnswer) {
  auto fleet = StartFleet("127.0.128.2-127.0.128.5");
  ASSERT_NE(fleet, nullptr);
  session_.Window().SetText(IDC_FLEET_SCAN_RANGE, L"127.0.128.1-127.0.128.8");
  ASSERT_TRUE(session_.Window().ClickAndWait(IDC_FLEET_SCAN));
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << Utf8(session_.Status());

  Rows rows = session_.Rows();
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[kIp] < b[kIp]; });
  ASSERT_EQ(rows.size(), 4u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][kIp], Wide(fleet->Hosts()[i]));
    EXPECT_EQ(rows[i][kSource], L"扫描");
    EXPECT_EQ(rows[i][kStatus], L"待执行");
  }
  EXPECT_NE(session_.Status().find(L"已探测 8 / 8 个地址，找到 4 台"), std::wstring::npos) << Utf8(session_.Status());
}

// A terminal's door record is a result text no job foresees: the column keeps its width while the job runs
// and takes the record's width when it ends.
TEST_F(FleetWindowTest, DoorRecordsReadFromEachTerminalAreShownInFull) {
  auto fleet = StartFleet("127.0.129.1-127.0.129.3");
  ASSERT_NE(fleet, nullptr);
  ImportHosts(fleet->Hosts());
  const Rows rows = Run(8);  // 获取配置
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    EXPECT_EQ(row[kStatus], L"成功") << Utf8(row[kIp]);
    EXPECT_EQ(row[kResult], L"开锁延时：30 开锁电平：高电平 门磁延时：10 门磁控制：禁用 (0)");
  }
  ExpectEveryTextFits();
}

// During a job only the cells that changed are repainted: afterwards the list shows what a repaint of the
// whole list shows, no cell left stale.
TEST_F(FleetWindowTest, ListShowsWhatAWholeRepaintShowsAfterAnUpload) {
  auto fleet = StartFleet("127.0.129.11-127.0.129.16");
  ASSERT_NE(fleet, nullptr);
  ImportHosts(fleet->Hosts());
  ASSERT_TRUE(folder_.WriteFile(L"image.dd", std::vector<std::uint8_t>(4u << 20, 0x3C)));
  session_.Window().SetText(IDC_FLEET_SOFTWARE_PATH, folder_.FilePath(L"image.dd"));
  SetSettings(L"2", L"0", L"0");
  const Rows rows = Run(6);  // 升级软件
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[5][kProgress], L"4.0 MiB / 4.0 MiB");

  const HWND list = session_.Window().Control(IDC_FLEET_LIST);
  const ui_driver::Pixels shown = ui_driver::SettledCapture(list, ui_driver::kActionTimeoutMs);
  ASSERT_FALSE(shown.argb.empty()) << "the list could not be read from the screen";
  ASSERT_TRUE(RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW));
  const ui_driver::Pixels repainted = ui_driver::SettledCapture(list, ui_driver::kActionTimeoutMs);
  ASSERT_EQ(repainted.width, shown.width);
  ASSERT_EQ(repainted.height, shown.height);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < shown.argb.size(); ++i) differing += shown.argb[i] != repainted.argb[i] ? 1 : 0;
  EXPECT_EQ(differing, 0u) << "pixels of the list that a whole repaint changed";
}

// The uploads run on the job's threads: the window answers throughout. How quickly it answers is a figure of
// the machine as much as of the window; fleet_window_bench measures it (bench/fleet_window_bench.sh). Here the
// bound is one no busy machine reaches unless the window's own thread does the uploads' work.
constexpr int kStallBoundMs = 5000;

TEST_F(FleetWindowTest, KeepsAnsweringWhileTwentyTerminalsReceive64MiB) {
  // Native terminals, started by the test runner: simulated ones inside Wine would share the Wine server
  // with the window and measure that instead.
  const char* hostsText = std::getenv("HALVANE_NATIVE_SIM_HOSTS");
  ASSERT_NE(hostsText, nullptr) << "run through run_window_tests.sh with HALVANE_NATIVE_SIM set";
  const Expected<std::vector<std::string>> hosts = sim::ExpandHosts(hostsText, 20);
  ASSERT_TRUE(hosts) << hosts.error();
  ASSERT_EQ(hosts->size(), 20u);
  ImportHosts(*hosts);
  constexpr std::size_t kImageBytes = 64u * 1024u * 1024u;
  ASSERT_TRUE(folder_.WriteFile(L"image.dd", std::vector<std::uint8_t>(kImageBytes, 0xA5)));
  session_.Window().SetText(IDC_FLEET_SOFTWARE_PATH, folder_.FilePath(L"image.dd"));
  SetSettings(L"20", L"0", L"0");
  session_.Window().SelectComboEntry(IDC_FLEET_OPERATION, 6);
  Start(6);
  ASSERT_TRUE(JobRunning(&session_)) << Utf8(session_.Status());

  const Responsiveness seen =
      SampleResponsiveness(session_.Window().Handle(), 50, kStallBoundMs, kJobTimeoutMs, &JobRunning, &session_);
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs));
  std::printf("fleet window during 20 x 64 MiB: %zu samples, p50 %.1f ms, p99 %.1f ms, max %.1f ms, %d unanswered "
              "(%d while the Wine desktop stalled too)\n",
              seen.samplesMs.size(), seen.Percentile(50), seen.Percentile(99), seen.Max(), seen.unanswered,
              seen.machineStalls);
  RecordProperty("samples", static_cast<int>(seen.samplesMs.size()));
  RecordProperty("p50_ms", std::to_string(seen.Percentile(50)));
  RecordProperty("p99_ms", std::to_string(seen.Percentile(99)));
  RecordProperty("max_ms", std::to_string(seen.Max()));
  EXPECT_EQ(seen.WindowStalls(), 0) << "the window itself was busy for over " << kStallBoundMs << " ms";
  EXPECT_GE(seen.samplesMs.size(), 10u) << "the upload was over too soon to measure anything";
  // Success is the terminal's answer after the last byte arrived.
  for (const auto& row : session_.Rows()) {
    EXPECT_EQ(row[kStatus], L"成功") << Utf8(row[kIp]);
    EXPECT_EQ(row[kProgress], L"64.0 MiB / 64.0 MiB") << Utf8(row[kIp]);
  }
}

// Inputs are checked with the dialog's rules and words before anything is sent.
struct InputCase {
  const char* name;
  int operationIndex;
  const wchar_t* field;  // text put into fieldId first
  int fieldId;
  const wchar_t* message;  // the box's text (the missing file's path follows it)
};

const InputCase kInputCases[] = {
    {"DoorDelayOutOfRange", 9, L"151", IDC_FLEET_UNLOCK_DELAY, L"参数错误!"},
    {"EmptyCardNumber", 11, L"", IDC_FLEET_CARD, L"卡号为空,请输入卡号!"},
    {"MissingSoftwareImage", 6, L"C:\\nowhere\\image.dd", IDC_FLEET_SOFTWARE_PATH, L"升级文件不存在!C:\\nowhere\\image.dd"},
};

class FleetInputTest : public FleetWindowTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(FleetInputTest, RefusedWithTheDialogsWordsAndNothingSent) {
  auto fleet = StartFleet("127.0.126.1-127.0.126.2");
  ASSERT_NE(fleet, nullptr);
  Import("ip\n127.0.126.1\n127.0.126.2\n");
  session_.Window().SelectComboEntry(IDC_FLEET_OPERATION, GetParam().operationIndex);
  session_.Window().SetText(GetParam().fieldId, GetParam().field);
  session_.Window().Click(IDC_FLEET_START);
  const auto box = session_.AnswerBox(kBoxTimeoutMs);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, GetParam().message);
  EXPECT_EQ(box->owner, session_.Window().Handle());
  EXPECT_FALSE(JobRunning(&session_));
  EXPECT_TRUE(StaysQuiet(*fleet, 0));
  EXPECT_EQ(fleet->ExchangeCount(), 0u);
  EXPECT_EQ(session_.Rows()[0][kStatus], L"待执行");
}

INSTANTIATE_TEST_SUITE_P(Cases, FleetInputTest, ::testing::ValuesIn(kInputCases), ByName());

TEST_F(FleetWindowTest, AddedRowTakesTheWindowsAddressFieldsAndDelRemovesSelectedRows) {
  session_.Window().SetText(IDC_FLEET_IP, L"127.0.127.1");
  session_.Window().SelectComboEntry(IDC_FLEET_TYPE, 0);  // 室内分机
  session_.Window().Click(IDC_FLEET_ADD);
  ASSERT_TRUE(session_.WaitForRowCount(1));
  session_.Window().SetText(IDC_FLEET_IP, L"127.0.127.2");
  session_.Window().Click(IDC_FLEET_ADD);
  ASSERT_TRUE(session_.WaitForRowCount(2));
  session_.Window().SetText(IDC_FLEET_IP, L"127.0.127");
  session_.Window().Click(IDC_FLEET_ADD);
  const auto box = session_.AnswerBox(kBoxTimeoutMs);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text.rfind(L"IP格式错误,请重新输入!", 0), 0u) << Utf8(box->text);
  EXPECT_EQ(session_.RowCount(), 2) << "a bad IP adds nothing";
  session_.Window().SetText(IDC_FLEET_ROOM, L"0202");
  Rows rows = session_.Rows();
  EXPECT_EQ(rows[0][kType], L"室内分机");
  EXPECT_EQ(rows[0][kSource], L"添加");
  EXPECT_EQ(rows[0][kAddress], L"1010101020201");

  ASSERT_TRUE(session_.SelectRows({0}));
  ASSERT_TRUE(ui_driver::FocusControl(session_.Window().Control(IDC_FLEET_LIST), ui_driver::kActionTimeoutMs));
  ui_driver::PressKey(VK_DELETE);
  ASSERT_TRUE(session_.WaitForRowCount(1));
  rows = session_.Rows();
  EXPECT_EQ(rows[0][kIp], L"127.0.127.2");
  EXPECT_EQ(rows[0][kNumber], L"1");
}

// One terminal at a time, each answering after this long: the job of six outlasts both questions by far,
// however slowly the machine shows and answers them.
constexpr int kClosingDelayMs = 5000;

TEST_F(FleetWindowTest, ClosingDuringAJobAsksAndNoKeepsItRunning) {
  sim::TerminalOptions slow;
  slow.commandFault = sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, kClosingDelayMs);
  auto fleet = StartFleet("127.0.128.1-127.0.128.6", slow, 1.0);
  ASSERT_NE(fleet, nullptr);
  Import("ip\n127.0.128.1\n127.0.128.2\n127.0.128.3\n127.0.128.4\n127.0.128.5\n127.0.128.6\n");
  SetSettings(L"1", L"0", L"0");
  session_.Window().SelectComboEntry(IDC_FLEET_OPERATION, 0);
  ASSERT_TRUE(session_.Window().ClickAndWait(IDC_FLEET_START));
  ASSERT_TRUE(JobRunning(&session_));

  PostMessageW(session_.Window().Handle(), WM_CLOSE, 0, 0);
  auto box = session_.AnswerBox(kBoxTimeoutMs, IDNO);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, L"任务正在运行，是否停止任务并关闭窗口？\n已完成的终端不会丢失。");
  EXPECT_EQ(box->defaultButton, IDNO) << "an Enter meant for something else would stop the job";
  EXPECT_TRUE(session_.Window().Exists());
  EXPECT_TRUE(JobRunning(&session_));

  PostMessageW(session_.Window().Handle(), WM_CLOSE, 0, 0);
  box = session_.AnswerBox(kBoxTimeoutMs, IDYES);
  ASSERT_TRUE(box.has_value());
  const std::size_t begunAtYes = BegunCount(*fleet);
  DWORD exitCode = 1;
  EXPECT_TRUE(session_.Process().WaitForExit(kClosingDelayMs + ui_driver::kActionTimeoutMs, &exitCode))
      << "the tool ends once the exchange in flight has";
  // Besides those begun by then, only one whose request had not arrived yet (jobs 1) may have gone out.
  EXPECT_LE(BegunCount(*fleet), begunAtYes + 1) << "an exchange began after 是";
  EXPECT_LT(fleet->ExchangeCount(), 6u);
}

TEST(FleetWindowFromMainDialog, SystemMenuEntryOpensItBesideTheDialogAndAgainBringsTheSameOneToTheFront) {
  ScratchFolder folder;
  FleetSession session;
  ASSERT_TRUE(session.Start(folder.Path(), L"", kMainCaption));
  HWND mainDialog = session.Window().Handle();
  ASSERT_TRUE(session.Window().PostSystemCommand(IDM_FLEET_WINDOW));
  HWND fleetWindow =
      ui_driver::WaitForTopLevelWindow(session.Process().Id(), L"#32770", kFleetCaption, ui_driver::kActionTimeoutMs);
  ASSERT_NE(fleetWindow, nullptr);
  EXPECT_EQ(GetWindow(fleetWindow, GW_OWNER), nullptr) << "beside the main dialog, not above it";
  EXPECT_TRUE(IsWindowEnabled(mainDialog)) << "the main dialog stays usable";
  EXPECT_TRUE(GetWindowLongW(fleetWindow, GWL_STYLE) & WS_THICKFRAME) << "resizable";
  RECT dialogFrame{};
  RECT fleetFrame{};
  GetWindowRect(mainDialog, &dialogFrame);
  GetWindowRect(fleetWindow, &fleetFrame);
  // Beside it where the desktop has room (it has not here: 1024 by 700), else covering it least: part of the
  // main dialog stays in sight to be clicked.
  RECT covered{};
  IntersectRect(&covered, &dialogFrame, &fleetFrame);
  EXPECT_FALSE(EqualRect(&covered, &dialogFrame)) << "the main dialog is not hidden behind the fleet window";
  EXPECT_NE(fleetFrame.left, dialogFrame.left + (fleetFrame.top - dialogFrame.top)) << "not cascaded over the dialog";

  // The main dialog in front, then the entry again: the open window comes to the front, no second one opens.
  ASSERT_TRUE(ui_driver::ActivateWindow(mainDialog, ui_driver::kActionTimeoutMs));
  ASSERT_TRUE(session.Window().PostSystemCommand(IDM_FLEET_WINDOW));
  ASSERT_TRUE(session.Window().WaitUntilHandled());  // a second window, had the command made one, exists now
  EXPECT_TRUE(ui_driver::WaitUntil([&] { return GetForegroundWindow() == fleetWindow; }, ui_driver::kActionTimeoutMs));
  EXPECT_EQ(ui_driver::TopLevelWindows(session.Process().Id(), L"#32770", kFleetCaption, false).size(), 1u);

  PostMessageW(fleetWindow, WM_CLOSE, 0, 0);
  EXPECT_TRUE(ui_driver::WaitUntil([&] { return IsWindowVisible(fleetWindow) == FALSE; }, ui_driver::kActionTimeoutMs));
  EXPECT_TRUE(IsWindowEnabled(mainDialog));
  // Closed, the entry opens a fresh one.
  ASSERT_TRUE(session.Window().PostSystemCommand(IDM_FLEET_WINDOW));
  HWND reopened =
      ui_driver::WaitForTopLevelWindow(session.Process().Id(), L"#32770", kFleetCaption, ui_driver::kActionTimeoutMs);
  EXPECT_NE(reopened, nullptr);
  EXPECT_TRUE(session.Process().Running());
}

}  // namespace
