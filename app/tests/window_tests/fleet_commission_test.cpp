// 一键开通 in the fleet window: the checked steps run in their order on every terminal, the list shows the
// step each is on and its last step's words (after 停止 the step where it stopped), and 重试所选 continues a
// failed row at the step that failed.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "command_header.h"
#include "fleet_window_fixture.h"

namespace {

constexpr int kCommissionEntry = 13;  // after the thirteen single operations

std::vector<std::uint32_t> CommandCodes(const sim::SimulatedFleet& fleet, const std::string& host) {
  std::vector<std::uint32_t> codes;
  for (const sim::Exchange& exchange : fleet.Exchanges(host)) {
    if (exchange.port == sim::Port::Command) codes.push_back(exchange.code);
  }
  return codes;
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

}  // namespace
