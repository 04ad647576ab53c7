// A failure on this computer (no socket to be had) is no failure of the terminals: it does not halt a
// roll-out nor fail its canary group. The process's descriptors are used up for the run, so that every
// exchange fails before its connect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rollout.h"
#include "target_validation.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Holds every free descriptor of the process (up to its hard limit) while it lives.
class DescriptorsUsedUp {
 public:
  DescriptorsUsedUp() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kMostToHold) {
      return;
    }
    // The roll-out raises the soft limit to the hard one itself: only the hard limit is a wall.
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    for (;;) {
      const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (descriptor < 0) break;
      held_.push_back(descriptor);
    }
    full_ = true;
  }
  ~DescriptorsUsedUp() {
    for (const int descriptor : held_) ::close(descriptor);
  }
  DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
  DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;
  bool Full() const { return full_; }

 private:
  static constexpr rlim_t kMostToHold = 1 << 20;
  std::vector<int> held_;
  bool full_ = false;
};

TEST(RolloutLocalErrors, NeitherHaltTheRunNorFailTheCanary) {
  std::vector<Target> targets;
  for (int host = 1; host <= 4; ++host) {
    Target target;
    target.source = "row " + std::to_string(host);
    target.ip = "127.64.9." + std::to_string(host);
    target.typeCode = "2";
    ValidateTarget(target, false);
    targets.push_back(target);
  }
  const std::vector<std::uint8_t> image(1000, 0x5A);
  OperationInput input;
  input.file = image.data();
  input.fileSize = static_cast<std::int32_t>(image.size());
  const struct {
    const char* name;
    Operation operation;  // reboot runs on the probe engine, an upload on the worker pool
    std::size_t canary;
    std::size_t haltAfter;
  } cases[] = {
      {"reboot, halt after 1", Operation::Reboot, 0, 1},
      {"reboot, canary of 1", Operation::Reboot, 1, 0},
      {"upload, halt after 1", Operation::UpgradeSoftware, 0, 1},
      {"upload, canary of 1", Operation::UpgradeSoftware, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RolloutPolicy policy;
    policy.jobs = 1;
    policy.canary = c.canary;
    policy.haltAfter = c.haltAfter;
    std::vector<TargetResult> results;
    {
      const DescriptorsUsedUp full;
      if (!full.Full()) GTEST_SKIP() << "the open-file limit is too high to use up";
      results = RunRollout(c.operation, targets, input, policy);
    }
    ASSERT_EQ(results.size(), targets.size());
    for (const TargetResult& result : results) {
      EXPECT_EQ(result.status, TargetStatus::Failed) << result.target.ip << ": " << result.message;
      EXPECT_EQ(result.message, "local error: this computer could not send (no socket, buffer or route)") << result.target.ip;
      EXPECT_EQ(result.cause, FailureCause::LocalError) << result.target.ip;
    }
  }
}

}  // namespace
#endif
