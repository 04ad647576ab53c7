// 一键开通 in the fleet window: the checked steps run in their order on every terminal, the list shows the
// step each is on and its last step's words, and 重试所选 continues a failed row at the step that failed.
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

}  // namespace
