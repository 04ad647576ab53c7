// The fleet window and addresses this PC has no route to (198.18.0.0/15 in the runner's namespace, which has
// loopback alone): a scan of such a range is refused before anything is sent, and a job refuses such targets
// unsent, the whole job when none is left to reach, with words that name the PC's own networks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bounded_wait.h"
#include "fleet_window_fixture.h"
#include "ipv4_text.h"
#include "platform/local_network.h"

namespace {

// True when this process, and so the tool it starts, has no route to the address: the test may name it
// without anything leaving the machine. Outside the runner's namespace (not root, or
// HALVANE_WINDOW_TESTS_NETNS=0) a default route may reach it, and the tests that need it are skipped.
bool NoRouteTo(const char* ip) {
  const net::RouteTable routes = net::ReadRouteTable();
  const auto address = protocol::ParseIPv4Text(ip);
  return routes.known && address && routes.KindOf(*address) == net::RouteKind::None;
}

// True when this PC has loopback alone: the words then say it has no network at all.
bool LoopbackAlone() {
  for (const net::LocalSubnet& subnet : net::ReadRouteTable().subnets) {
    if (!subnet.loopback) return false;
  }
  return true;
}

// The words for an address or range this PC cannot reach, as the runner's namespace gives them, or the part
// every other PC's words share.
std::wstring NoRouteWordsFor(const std::wstring& unreachable) {
  return LoopbackAlone() ? L"本机没有连接任何网络(只有本机回环地址),无法到达 " + unreachable : L"不在同一网段";
}

#define SKIP_UNLESS_UNROUTED(ip)                                                                   \
  if (!NoRouteTo(ip)) {                                                                            \
    GTEST_SKIP() << ip << " has a route here: run the tests as root in the runner's network namespace"; \
  }

TEST_F(FleetWindowTest, AScanOfARangeWithoutRouteIsRefusedAtOnceWithThePCsNetworksNamed) {
  SKIP_UNLESS_UNROUTED("198.18.0.0")
  SKIP_UNLESS_UNROUTED("198.18.0.255")
  const std::wstring statusBefore = session_.Status();
  session_.Window().SetText(IDC_FLEET_SCAN_RANGE, L"198.18.0.0/24");
  session_.Window().Click(IDC_FLEET_SCAN);
  const auto box = session_.AnswerBox(kBoxTimeoutMs);
  ASSERT_TRUE(box.has_value()) << "no refusal: " << Utf8(session_.Status());
  EXPECT_NE(box->text.find(NoRouteWordsFor(L"198.18.0.0/24")), std::wstring::npos) << Utf8(box->text);
  EXPECT_NE(box->text.find(L"198.18.0.0/24"), std::wstring::npos) << Utf8(box->text);
  EXPECT_EQ(box->icon, ui_driver::BoxIcon::Stop);
  // No scan ran: nothing listed, no job shown, the status line as it was.
  EXPECT_FALSE(JobRunning(&session_));
  EXPECT_EQ(session_.RowCount(), 0);
  EXPECT_EQ(session_.Status(), statusBefore);
  EXPECT_TRUE(IsWindowEnabled(session_.Window().Control(IDC_FLEET_SCAN)));
}

TEST_F(FleetWindowTest, AJobRefusesTargetsWithoutRouteUnsentAndRunsTheRest) {
  SKIP_UNLESS_UNROUTED("198.18.0.7")
  SKIP_UNLESS_UNROUTED("198.19.255.1")
  auto fleet = StartFleet("127.0.151.1");
  ASSERT_NE(fleet, nullptr);
  ImportHosts({"198.18.0.7", "127.0.151.1", "198.19.255.1"});
  const Rows rows = Run(0);  // 设备验证
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][kStatus], L"成功");
  EXPECT_EQ(fleet->Exchanges("127.0.151.1").size(), 1u);
  for (const std::size_t i : {0u, 2u}) {
    SCOPED_TRACE(Utf8(rows[i][kIp]));
    EXPECT_EQ(rows[i][kStatus], L"无效");
    EXPECT_NE(rows[i][kResult].find(NoRouteWordsFor(rows[i][kIp])), std::wstring::npos) << Utf8(rows[i][kResult]);
    EXPECT_NE(rows[i][kResult].find(rows[i][kIp]), std::wstring::npos) << Utf8(rows[i][kResult]);
  }
  EXPECT_NE(session_.Status().find(L"完成 1，失败 0，跳过 0，无效 2，剩余 0"), std::wstring::npos)
      << Utf8(session_.Status());
  EXPECT_FALSE(TheJournal().empty()) << "the job over the reachable terminal keeps its journal";
}

TEST_F(FleetWindowTest, AJobWithNoTargetLeftToReachIsRefusedWithTheWordsAndMakesNoJournal) {
  SKIP_UNLESS_UNROUTED("198.18.0.7")
  SKIP_UNLESS_UNROUTED("198.19.255.1")
  ImportHosts({"198.18.0.7", "198.19.255.1"});
  session_.Window().SelectComboEntry(IDC_FLEET_OPERATION, 2);  // 时间同步: asks first
  ASSERT_TRUE(session_.PressAndConfirm(IDC_FLEET_START).has_value()) << "no question before 时间同步";
  const auto box = session_.AnswerBox(kBoxTimeoutMs);
  ASSERT_TRUE(box.has_value()) << "no refusal: " << Utf8(session_.Status());
  EXPECT_NE(box->text.find(NoRouteWordsFor(L"198.18.0.7")), std::wstring::npos) << Utf8(box->text);
  EXPECT_EQ(box->icon, ui_driver::BoxIcon::Stop);
  ASSERT_TRUE(session_.WaitForJobEnd(kJobTimeoutMs)) << Utf8(session_.Status());
  const Rows rows = session_.Rows();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    SCOPED_TRACE(Utf8(row[kIp]));
    EXPECT_EQ(row[kStatus], L"无效");
    EXPECT_NE(row[kResult].find(NoRouteWordsFor(row[kIp])), std::wstring::npos) << Utf8(row[kResult]);
  }
  EXPECT_TRUE(TheJournal().empty()) << "a journal for a job that could reach nobody";
}

}  // namespace
