// The routing decision and the neighbour pacer's accounting, on a routing table and rules the test gives:
// which addresses need resolving, how many may resolve at once, how long an answered one holds its place,
// and the request rate.
// The 5 s an entry is kept after its last change were seen on Linux 6.18: freed any sooner, failed entries
// overflowed the table.
#include <gtest/gtest.h>

#include <chrono>

#include "ipv4_text.h"
#include "neighbour_pacer.h"

namespace protocol {
namespace {

using Clock = NeighbourPacer::Clock;
using std::chrono::milliseconds;

std::uint32_t A(const char* text) { return *ParseIPv4Text(std::string_view(text)); }

// A PC on 198.18.0.1/20 (eth0) with a route to 198.19.0.0/16 through a router, and 10.9.0.2/24 on eth1.
net::RouteTable BuildingPc(bool withDefaultRoute) {
  net::RouteTable table;
  table.known = true;
  table.subnets = {{A("198.18.0.1"), 20, "eth0", false}, {A("10.9.0.2"), 24, "eth1", false}};
  table.routes = {{A("198.18.0.0"), 20, true, "eth0"}, {A("198.19.0.0"), 16, false, "eth0"},
                  {A("10.9.0.0"), 24, true, "eth1"}, {A("10.9.0.128"), 25, false, "eth1"}};
  if (withDefaultRoute) table.routes.push_back({0, 0, false, "eth1"});
  return table;
}

TEST(RouteTable, TakesTheLongestPrefixAsTheSystemDoes) {
  struct Case {
    const char* address;
    bool withDefaultRoute;
    net::RouteKind kind;
    const char* interfaceName;
  };
  const Case cases[] = {
      {"127.0.0.1", false, net::RouteKind::Loopback, ""},
      {"127.61.3.4", false, net::RouteKind::Loopback, ""},
      {"198.18.0.1", false, net::RouteKind::Loopback, ""},  // the PC's own address
      {"198.18.15.254", false, net::RouteKind::OnLink, "eth0"},
      {"198.18.16.1", false, net::RouteKind::None, ""},  // just past the /20
      {"198.19.200.7", false, net::RouteKind::Gateway, ""},
      {"10.9.0.77", false, net::RouteKind::OnLink, "eth1"},
      {"10.9.0.200", false, net::RouteKind::Gateway, ""},  // the /25 through a router wins over the /24
      {"192.168.1.2", false, net::RouteKind::None, ""},
      {"192.168.1.2", true, net::RouteKind::Gateway, ""},
  };
  for (const Case& c : cases) {
    std::string interfaceName;
    EXPECT_EQ(BuildingPc(c.withDefaultRoute).KindOf(A(c.address), &interfaceName), c.kind) << c.address;
    EXPECT_EQ(interfaceName, c.interfaceName) << c.address;
  }
  // A table the system could not give: every address counts as routed, as before anything was known.
  EXPECT_EQ(net::RouteTable{}.KindOf(A("192.168.1.2")), net::RouteKind::Gateway);
}

class PacerTest : public ::testing::Test {
 protected:
  // A table of 64 entries, 8 of them left to others: 56 places.
  void SetUp() override {
    net::NeighbourRules rules;
    rules.tableLimit = 64;
    rules.requestsPerResolution = 3;
    rules.requestIntervalMs = 1000;
    rules.baseReachableMs = 2000;  // held 3 s reachable, then 5.5 s
    pacer.UseForTests(BuildingPc(false), rules);
    pacer.SetArpRequestsPerSecond(kMaxArpRequestsPerSecond);
  }
  std::uint32_t Neighbour(int k) { return A("198.18.1.0") + static_cast<std::uint32_t>(k); }
  NeighbourPacer pacer;
  const Clock::time_point t0 = Clock::now();
};

TEST_F(PacerTest, RoutedAndLoopbackGoAtOnceAndNoRouteNever) {
  const NeighbourPacer::Admission routed = pacer.Admit(A("198.19.4.4"), t0);
  EXPECT_EQ(routed.route, NeighbourPacer::Route::Direct);
  EXPECT_TRUE(routed.admitted);
  EXPECT_FALSE(routed.holds);
  EXPECT_TRUE(pacer.Admit(A("127.0.0.1"), t0).admitted);
  const NeighbourPacer::Admission none = pacer.Admit(A("192.168.1.2"), t0);
  EXPECT_EQ(none.route, NeighbourPacer::Route::NoRoute);
  EXPECT_FALSE(none.admitted);
  EXPECT_EQ(pacer.Now(t0).resolving, 0u);
}

TEST_F(PacerTest, HoldsNoMoreResolvingThanTheTableTakes) {
  Clock::time_point now = t0;
  int admitted = 0;
  for (int k = 0; k < 80; ++k) {
    now += milliseconds(1);  // the rate allows 3,333 a second: 1 ms apart it never limits here
    const NeighbourPacer::Admission admission = pacer.Admit(Neighbour(k), now);
    EXPECT_EQ(admission.route, NeighbourPacer::Route::OnLink);
    EXPECT_EQ(admission.resolveTime, milliseconds(3600)) << "three requests a second apart, and room for the word";
    if (!admission.admitted) {
      EXPECT_GT(admission.retryAt, now);
      break;
    }
    EXPECT_TRUE(admission.holds);
    ++admitted;
  }
  EXPECT_EQ(admitted, 56);
  // An absent address's failed entry is kept 5 s like any other before the system frees it for a new one.
  pacer.Release(Neighbour(0), NeighbourPacer::End::Unreachable, now);
  EXPECT_FALSE(pacer.Admit(Neighbour(56), now + milliseconds(5000)).admitted);
  EXPECT_TRUE(pacer.Admit(Neighbour(56), now + milliseconds(5600)).admitted);
  EXPECT_FALSE(pacer.Admit(Neighbour(57), now + milliseconds(5601)).admitted);
}

TEST_F(PacerTest, AnAnsweredNeighbourKeepsItsPlaceWhileTheSystemKeepsItsEntry) {
  Clock::time_point now = t0;
  for (int k = 0; k < 56; ++k) ASSERT_TRUE(pacer.Admit(Neighbour(k), now += milliseconds(1)).admitted) << k;
  pacer.Release(Neighbour(3), NeighbourPacer::End::Answered, now);
  const Clock::time_point answeredAt = now;
  // The entry just resolved stays reachable up to 1.5 times the base reachable time (3 s here), then is kept
  // 5 s as stale: its place stays taken 8.5 s.
  EXPECT_FALSE(pacer.Admit(Neighbour(100), answeredAt + milliseconds(8000)).admitted);
  EXPECT_EQ(pacer.Now(answeredAt + milliseconds(8000)).lingering, 1u);
  // A new connect to it needs no new entry, so no place.
  const NeighbourPacer::Admission again = pacer.Admit(Neighbour(3), answeredAt + milliseconds(10));
  EXPECT_TRUE(again.admitted);
  EXPECT_FALSE(again.holds);
  EXPECT_TRUE(pacer.Admit(Neighbour(100), answeredAt + milliseconds(8600)).admitted);
}

TEST_F(PacerTest, AConnectEndedUnknownHoldsItsPlaceUntilTheSystemIsSurelyDone) {
  Clock::time_point now = t0;
  for (int k = 0; k < 56; ++k) ASSERT_TRUE(pacer.Admit(Neighbour(k), now += milliseconds(1)).admitted) << k;
  pacer.Release(Neighbour(9), NeighbourPacer::End::Unknown, now);
  // The system may still be asking (3.6 s) and then keep what it found (8.5 s).
  EXPECT_FALSE(pacer.Admit(Neighbour(200), now + milliseconds(12000)).admitted);
  EXPECT_TRUE(pacer.Admit(Neighbour(200), now + milliseconds(12200)).admitted);
}

TEST_F(PacerTest, KeepsToTheRequestRate) {
  // 30 requests a second, three per resolution: one new neighbour every 100 ms.
  pacer.SetArpRequestsPerSecond(30);
  EXPECT_TRUE(pacer.Admit(Neighbour(0), t0).admitted);
  const NeighbourPacer::Admission early = pacer.Admit(Neighbour(1), t0 + milliseconds(50));
  EXPECT_FALSE(early.admitted);
  EXPECT_GE(early.retryAt, t0 + milliseconds(99));
  EXPECT_LE(early.retryAt, t0 + milliseconds(101));
  EXPECT_TRUE(pacer.Admit(Neighbour(1), t0 + milliseconds(101)).admitted);
  // A pause does not bank a burst beyond a single start.
  EXPECT_TRUE(pacer.Admit(Neighbour(2), t0 + milliseconds(5000)).admitted);
  EXPECT_FALSE(pacer.Admit(Neighbour(3), t0 + milliseconds(5001)).admitted);
}

TEST_F(PacerTest, WhereTheSystemTellsItsBusyEntriesThatCountRules) {
  // Another program holds 50 entries the system cannot free: of the 56 places, 6 are left.
  std::size_t othersBusy = 50;
  net::NeighbourRules rules;
  rules.tableLimit = 64;
  pacer.UseForTests(BuildingPc(false), rules, [&] {
    net::NeighbourTableUse use;
    use.busy = othersBusy;
    use.resolved = {Neighbour(500)};  // an entry that stands already
    return std::optional<net::NeighbourTableUse>(use);
  });
  pacer.SetArpRequestsPerSecond(kMaxArpRequestsPerSecond);
  Clock::time_point now = t0;
  int admitted = 0;
  while (admitted < 56 && pacer.Admit(Neighbour(admitted), now += milliseconds(1)).admitted) ++admitted;
  EXPECT_EQ(admitted, 6);
  // An address whose entry stands needs no new one: it goes at once, holding nothing.
  const NeighbourPacer::Admission standing = pacer.Admit(Neighbour(500), now += milliseconds(1));
  EXPECT_TRUE(standing.admitted);
  EXPECT_FALSE(standing.holds);
  // Once the other program's entries are free again, the next look at the system lets starts go on.
  othersBusy = 0;
  EXPECT_FALSE(pacer.Admit(Neighbour(6), now + milliseconds(1)).admitted) << "not looked at again yet";
  EXPECT_TRUE(pacer.Admit(Neighbour(6), now + milliseconds(200)).admitted);
  // This process's own account no longer holds it back: the system's count already holds what it keeps.
  for (int k = 0; k < 7; ++k) pacer.Release(Neighbour(k), NeighbourPacer::End::Answered, now + milliseconds(300));
  int more = 0;
  while (more < 100 && pacer.Admit(Neighbour(100 + more), now + milliseconds(301 + more)).admitted) ++more;
  EXPECT_EQ(more, 56) << "the system, asked anew, holds none of them: all 56 places";
}

}  // namespace
}  // namespace protocol
