// The journal's group commit: lines written together share one sync, nothing new is never synced, a stop
// syncs what is left at once, a failed sync is kept for the writer to see.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "group_commit.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Polls until done() holds or a generous bound passes (a guard against a hang, not a speed requirement).
template <typename Done>
bool WaitFor(Done done) {
  const auto until = steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (steady_clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

TEST(GroupCommit, LinesWrittenTogetherShareOneSync) {
  std::atomic<int> syncs{0};
  {
    GroupCommit commit([&] { return ++syncs, protocol::Expected<void>(); }, milliseconds(200));
    for (int line = 0; line < 100; ++line) commit.Written();
    ASSERT_TRUE(WaitFor([&] { return commit.Syncs() == 1; }));
    // Written after that sync began: a second one covers it.
    commit.Written();
    ASSERT_TRUE(WaitFor([&] { return commit.Syncs() == 2; }));
  }
  EXPECT_EQ(syncs, 2) << "the stop synced again though nothing was new";
}

TEST(GroupCommit, NothingWrittenIsNeverSynced) {
  std::atomic<int> syncs{0};
  { GroupCommit commit([&] { return ++syncs, protocol::Expected<void>(); }, milliseconds(1)); }
  EXPECT_EQ(syncs, 0);
}

TEST(GroupCommit, AStopSyncsTheLastLinesWithoutWaitingOutTheWindow) {
  std::atomic<int> syncs{0};
  const auto begun = steady_clock::now();
  {
    GroupCommit commit([&] { return ++syncs, protocol::Expected<void>(); }, std::chrono::minutes(10));
    commit.Written();
  }
  EXPECT_EQ(syncs, 1);
  EXPECT_LT(steady_clock::now() - begun, std::chrono::minutes(1)) << "the stop waited for the window";
}

TEST(GroupCommit, AFailedSyncIsKept) {
  int calls = 0;
  GroupCommit commit(
      [&] {
        ++calls;
        return calls == 1 ? protocol::Expected<void>(protocol::Failure{"Input/output error"})
                          : protocol::Expected<void>();
      },
      milliseconds(1));
  EXPECT_EQ(commit.Failure(), "");
  commit.Written();
  ASSERT_TRUE(WaitFor([&] { return !commit.Failure().empty(); }));
  EXPECT_EQ(commit.Failure(), "Input/output error");
  // A later sync that works does not make the lines in between safe again: the failure stays.
  commit.Written();
  ASSERT_TRUE(WaitFor([&] { return commit.Syncs() == 2; }));
  EXPECT_EQ(commit.Failure(), "Input/output error");
}

}  // namespace
