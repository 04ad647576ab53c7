// The route check before a job, over routing tables written by hand: which targets are refused unsent, and
// the words a job is refused with when none is left to reach.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "route_check.h"
#include "target_validation.h"

namespace {

// A PC at 10.2.0.15/16 with no default route, and its loopback.
net::RouteTable OneSegment() {
  net::RouteTable routes;
  routes.known = true;
  routes.subnets = {{0x0A02000F, 16, "eth0", false}, {0x7F000001, 8, "lo", true}};
  routes.routes = {{0x0A020000, 16, true, "eth0"}};
  return routes;
}

// A PC with loopback alone: no network at all.
net::RouteTable LoopbackOnly() {
  net::RouteTable routes;
  routes.known = true;
  routes.subnets = {{0x7F000001, 8, "lo", true}};
  return routes;
}

std::vector<Target> Targets(const std::vector<std::string>& ips) {
  std::vector<Target> targets;
  for (const std::string& ip : ips) {
    Target target;
    target.ip = ip;
    target.typeCode = "2";
    ValidateTarget(target, false);
    targets.push_back(target);
  }
  return targets;
}

TEST(RouteCheck, AJobIsRefusedOnlyWhenNoTargetIsLeftToReach) {
  net::RouteTable unknown;  // the system could not be asked: every address counts as routed
  const struct {
    const char* what;
    net::RouteTable routes;
    std::vector<std::string> ips;
    std::optional<std::string> refusal;
    std::vector<std::string> errors;  // per target afterwards
  } cases[] = {
      {"one reachable, one not", OneSegment(), {"10.2.0.5", "198.18.0.5"}, std::nullopt,
       {"", "本机地址 10.2.0.15/16 与 198.18.0.5 不在同一网段"}},
      {"none reachable, a bad row besides", OneSegment(), {"127.0.0", "198.18.0.5", "198.19.1.1"},
       "本机地址 10.2.0.15/16 与 198.18.0.5 不在同一网段",
       {"IP格式错误,请重新输入! (127.0.0)", "本机地址 10.2.0.15/16 与 198.18.0.5 不在同一网段",
        "本机地址 10.2.0.15/16 与 198.19.1.1 不在同一网段"}},
      {"loopback alone", LoopbackOnly(), {"198.18.0.5"},
       "本机没有连接任何网络(只有本机回环地址),无法到达 198.18.0.5",
       {"本机没有连接任何网络(只有本机回环地址),无法到达 198.18.0.5"}},
      {"loopback is always reached", LoopbackOnly(), {"127.0.77.10", "198.18.0.5"}, std::nullopt,
       {"", "本机没有连接任何网络(只有本机回环地址),无法到达 198.18.0.5"}},
      {"only bad rows: nothing to check", OneSegment(), {"127.0.0"}, std::nullopt, {"IP格式错误,请重新输入! (127.0.0)"}},
      {"routes unknown", unknown, {"198.18.0.5"}, std::nullopt, {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Target> targets = Targets(c.ips);
    EXPECT_EQ(RefuseJobWithoutRoute(c.routes, targets), c.refusal);
    ASSERT_EQ(targets.size(), c.errors.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
      EXPECT_EQ(targets[i].error, c.errors[i]) << targets[i].ip;
      const bool noRoute = targets[i].fault.problem == TargetProblem::NoRoute;
      EXPECT_EQ(noRoute, c.errors[i].rfind("本机", 0) == 0) << targets[i].ip;  // the words of no route
    }
  }
}

}  // namespace
