// halvanectl on a building's shared link: loopback, in a network namespace of this test's own, is made a slow
// link that many transfers share (tbf), where a transfer that keeps moving must never be cut for being slow,
// and a peer that stops taking bytes, or takes them without end, is still ended.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket_layer.h"
#include "terminal_group.h"

namespace clitest {
namespace {

using Clock = std::chrono::steady_clock;

// The shared link: 10 Mbit/s, as 20 transfers at once share it each gets what one of 64 gets on 100 Mbit/s
// (about 62 KB/s). The queue holds up to half a second of it, as a switch's buffer does.
constexpr const char* kLinkRate = "10mbit";
constexpr double kLinkBytesPerSecond = 10e6 / 8;

std::string shapeFailure;  // empty when the link is shaped

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Before any thread starts: this process alone moves to a network namespace of its own, whose loopback is
// the slow link. The commands it runs are children of this one thread and so see the same namespace.
void ShapeLoopback() {
  if (geteuid() != 0) {
    shapeFailure = "shaping loopback needs root";
  } else if (unshare(CLONE_NEWNET) != 0) {
    shapeFailure = "no network namespace of its own could be made";
  } else if (!Shell("ip link set lo up") || !Shell("ip link set lo mtu 1500") ||
             !Shell(std::string("tc qdisc add dev lo root tbf rate ") + kLinkRate + " burst 32kb latency 500ms")) {
    shapeFailure = "loopback could not be shaped with ip and tc";
  }
}

#define REQUIRE_SHAPED_LINK() \
  if (!shapeFailure.empty()) GTEST_SKIP() << shapeFailure

std::vector<std::string> Join(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(SlowSharedLink, TwentyUploadsThatKeepMovingAllSucceed) {
  REQUIRE_SHAPED_LINK();
  constexpr std::size_t kTerminals = 20;
  constexpr std::size_t kImageBytes = 640 * 1024;
  std::vector<TerminalSetup> setups;
  for (std::size_t i = 1; i <= kTerminals; ++i) setups.push_back({"127.63.1." + std::to_string(i), {}, {}});
  TerminalGroup group;
  ASSERT_TRUE(group.Start(setups));
  const TempFile image("slow-link-image.dd", std::string(kImageBytes, '\x5a'));

  const Clock::time_point begun = Clock::now();
  std::vector<std::string> args = {"upgrade-software", image.Path(), "--jobs", "20", "--json"};
  for (const TerminalSetup& setup : setups) args.insert(args.end(), {"--ip", setup.host});
  const CliRun run = RunInProcess(Join(args, group.PortArgs()));
  const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const nlohmann::json results = run.Json().at("results");
  ASSERT_EQ(results.size(), kTerminals);
  for (const nlohmann::json& row : results) {
    EXPECT_EQ(row.at("status"), "ok") << row.dump();
    EXPECT_EQ(row.at("message"), "软件升级已启动，请等待终端完成升级!");
  }
  for (std::size_t i = 0; i < kTerminals; ++i) {
    EXPECT_EQ(group.At(i).State().softwareImageBytes, kImageBytes) << i;
  }
  // The link's own pace sets the time: no transfer waited out a bound, none was sent twice.
  const double linkSeconds = kTerminals * kImageBytes / kLinkBytesPerSecond;
  RecordProperty("seconds", std::to_string(seconds));
  EXPECT_LT(seconds, 2 * linkSeconds) << "the link alone needs " << linkSeconds << " s";
}

// A peer on 127.63.9.1 that takes what is sent at its own pace and never answers.
class SlowReader {
 public:
  SlowReader(std::int32_t bytesPerRead, std::chrono::milliseconds interval)
      : listener_(net::Listen(net::MakeIPv4(127, 63, 9, 1), 0, 1)),
        thread_([this, bytesPerRead, interval] { Serve(bytesPerRead, interval); }) {}
  ~SlowReader() {
    stop_ = true;
    thread_.join();
    net::Close(listener_);
  }
  std::uint16_t Port() const { return net::LocalPort(listener_); }

 private:
  void Serve(std::int32_t bytesPerRead, std::chrono::milliseconds interval) {
    const net::SocketHandle sock = net::Accept(listener_, 10000);
    if (sock == net::kInvalidSocket) return;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bytesPerRead));
    for (std::int32_t got = 0; !stop_;) {
      std::this_thread::sleep_for(interval);
      if (net::WaitReadable(sock, 0) != net::Wait::Ready) continue;
      const net::IoResult read = net::Recv(sock, buffer.data() + got, bytesPerRead - got);
      if (read.status == net::IoStatus::Closed || read.status == net::IoStatus::Failed) break;
      if (read.status == net::IoStatus::Moved) got = (got + read.bytes) % bytesPerRead;
    }
    net::Close(sock);
  }

  net::SocketHandle listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(SlowSharedLink, APeerThatStopsTakingBytesOrTakesThemWithoutEndIsEnded) {
  REQUIRE_SHAPED_LINK();
  struct Case {
    const char* what;
    std::int32_t bytesPerRead;
    std::chrono::milliseconds interval;
    std::vector<std::string> options;
    std::string message;
    double mostSeconds;
  };
  const std::vector<Case> cases = {
      // One byte a second opens no window: nothing moves, and the 3 s wait ends it.
      {"one byte a second", 1, std::chrono::milliseconds(1000), {}, "软件升级失败!", 9.0},
      // 160 KB/s keeps the peer's window opening: only the cap ends it.
      {"steady trickle", 16384, std::chrono::milliseconds(100), {"--exchange-timeout", "4"},
       "软件升级失败! (exchange deadline of 4.0 s reached)", 7.0},
  };
  const TempFile image("trickled-image.dd", std::string(4 * 1024 * 1024, '\x33'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlowReader peer(c.bytesPerRead, c.interval);
    const Clock::time_point begun = Clock::now();
    const CliRun run = RunInProcess(Join({"upgrade-software", image.Path(), "--ip", "127.63.9.1", "--command-port",
                                          std::to_string(peer.Port()), "--json"},
                                         c.options));
    const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    EXPECT_EQ(run.status, 1) << run.err;
    const nlohmann::json row = run.Json().at("results").at(0);
    EXPECT_EQ(row.at("status"), "failed");
    EXPECT_EQ(row.at("code"), -2);
    EXPECT_EQ(row.at("message"), c.message);
    EXPECT_LT(seconds, c.mostSeconds);
  }
}

}  // namespace
}  // namespace clitest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  clitest::ShapeLoopback();
  if (!net::Startup()) return 1;
  return RUN_ALL_TESTS();
}
