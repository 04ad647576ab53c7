// The connection record and its transfer primitives against a scripted loopback peer:
// connect outcomes, exact counts, every transfer code, and bounded single waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "exchange_bound.h"
#include "scripted_peer.h"
#include "tcp_link.h"
#include "test_support.h"

using protocol::ConnectWithTimeout;
using protocol::ExchangeBound;
using protocol::kTransferClosed;
using protocol::kTransferIoFailed;
using protocol::kTransferTimedOut;
using protocol::kTransferWaitFailed;
using protocol::RecvAll;
using protocol::SendAll;
using protocol::ConnectMode;
using protocol::TcpLink;

namespace {

using test::Bytes;
using test::PeerConnection;
using test::ScriptedPeer;
using test::Stopwatch;

const std::uint32_t kLoopback = net::MakeIPv4(127, 0, 0, 1);

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::unique_ptr<TcpLink> Connected(const ScriptedPeer& peer, std::int32_t timeoutMs) {
  auto link = std::make_unique<TcpLink>(ConnectMode::Bounded, timeoutMs);
  EXPECT_TRUE(ConnectWithTimeout(*link, kLoopback, peer.Port()));
  return link;
}

TEST(ConnectWithTimeoutTest, ConnectsToAListener) {
  for (const ConnectMode mode : {ConnectMode::Bounded, ConnectMode::Blocking}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ScriptedPeer peer([](PeerConnection&) {});
    ASSERT_TRUE(peer.Listening());
    {
      TcpLink link(mode, 3000);
      ASSERT_TRUE(ConnectWithTimeout(link, kLoopback, peer.Port()));
      EXPECT_NE(link.sock, net::kInvalidSocket);
    }
    peer.Finish();
    EXPECT_TRUE(peer.Accepted());
    EXPECT_TRUE(peer.ClientClosed()) << "the link closes its socket when it goes out of scope";
  }
}

TEST(ConnectWithTimeoutTest, RefusedLeavesNoSocket) {
  const std::uint16_t port = test::UnusedPort();
  const int descriptors = test::OpenDescriptorCount();
  for (const ConnectMode mode : {ConnectMode::Bounded, ConnectMode::Blocking}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TcpLink link(mode, 400);
    const Stopwatch watch;
    EXPECT_FALSE(ConnectWithTimeout(link, kLoopback, port));
    const double seconds = watch.Seconds();
    EXPECT_EQ(link.sock, net::kInvalidSocket);
    if (mode == ConnectMode::Bounded && test::kWinsock) {
      // Windows Sockets report the refusal only in the exception set: the write wait runs out.
      EXPECT_GE(seconds, 0.38);
      EXPECT_LE(seconds, 2.0);
    } else if (!test::kWinsock) {
      EXPECT_LT(seconds, 0.3) << "a refused connect ends at once on POSIX";
    }
  }
  EXPECT_EQ(test::OpenDescriptorCount(), descriptors);
}

TEST(TransferTest, CountZeroOrLessTouchesNothing) {
  std::uint8_t byte = 0x5A;
  for (const std::int32_t count : {0, -1, -65536}) {
    SCOPED_TRACE(count);
    // Without any socket: a wait or a call would fail, so 0 proves nothing was touched.
    TcpLink none(ConnectMode::Bounded, 3000);
    const Stopwatch watch;
    EXPECT_EQ(SendAll(none, &byte, count), 0);
    EXPECT_EQ(RecvAll(none, nullptr, count), 0);
    EXPECT_LT(watch.Seconds(), 0.1);
  }
  ScriptedPeer peer([](PeerConnection& connection) { connection.Write({1, 2, 3}); });
  {
    const auto link = Connected(peer, 3000);
    EXPECT_EQ(SendAll(*link, &byte, 0), 0);
    EXPECT_EQ(RecvAll(*link, &byte, 0), 0);
    EXPECT_EQ(byte, 0x5A);
  }
  peer.Finish();
  EXPECT_TRUE(peer.Received().empty());
}

struct ReceiveCase {
  const char* name;
  ScriptedPeer::Script script;
  std::int32_t count;
  std::int32_t expected;       // the count or a transfer code
  Bytes bytes;                 // what the buffer must hold after a full transfer
  double minSeconds, maxSeconds;
};

TEST(RecvAllTest, ResultsAndTransferCodes) {
  const std::int32_t waitMs = 600;
  const ReceiveCase cases[] = {
      {"all at once", [](PeerConnection& c) { c.Write({1, 2, 3, 4}); }, 4, 4, {1, 2, 3, 4}, 0, 1.0},
      {"in pieces, 1 then 3 bytes",
       [](PeerConnection& c) {
         c.Write({1});
         Pause(150);
         c.Write({0, 0, 0});
       },
       4, 4, {1, 0, 0, 0}, 0.1, 1.0},
      {"each wait is bounded, not the transfer",
       [](PeerConnection& c) {
         for (std::uint8_t i = 0; i < 6; ++i) {
           Pause(200);
           c.Write({i});
         }
       },
       6, 6, {0, 1, 2, 3, 4, 5}, 1.1, 3.0},
      {"nothing arrives: the wait runs out", [](PeerConnection&) {}, 4, kTransferTimedOut, {}, 0.58, 2.0},
      {"part arrives, then nothing", [](PeerConnection& c) { c.Write({9, 9}); }, 4, kTransferTimedOut, {}, 0.58, 2.0},
      {"peer closes after 2 bytes",
       [](PeerConnection& c) {
         c.Write({7, 7});
         c.Close();
       },
       4, kTransferClosed, {}, 0, 1.0},
      {"peer resets the connection",
       [](PeerConnection& c) {
         c.AwaitClientConnected();
         c.Reset();
       },
       4, kTransferIoFailed, {}, 0, 1.0},
  };
  // Wine 8 hands a reset connection to recv as an orderly end (0 bytes); Windows and POSIX report an error.
  const std::int32_t resetUnderWine = kTransferClosed;
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(c.script);
    {
      const auto link = Connected(peer, waitMs);
      peer.ClientConnected();
      Bytes buffer(static_cast<std::size_t>(c.count), 0);
      const Stopwatch watch;
      const std::int32_t result = RecvAll(*link, buffer.data(), c.count);
      if (!(test::kWinsock && c.expected == kTransferIoFailed && result == resetUnderWine)) {
        EXPECT_EQ(result, c.expected);
      }
      const double seconds = watch.Seconds();
      EXPECT_GE(seconds, c.minSeconds);
      EXPECT_LE(seconds, c.maxSeconds);
      if (c.expected == c.count) {
        EXPECT_EQ(buffer, c.bytes);
      }
    }
    peer.Finish();
  }
}

TEST(RecvAllTest, NeverReadsPastTheCount) {
  ScriptedPeer peer([](PeerConnection& c) { c.Write({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}); });
  {
    const auto link = Connected(peer, 3000);
    Pause(100);  // all ten bytes are waiting
    Bytes first(4, 0), second(6, 0);
    EXPECT_EQ(RecvAll(*link, first.data(), 4), 4);
    EXPECT_EQ(RecvAll(*link, second.data(), 6), 6);
    EXPECT_EQ(first, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(second, (Bytes{5, 6, 7, 8, 9, 10}));
  }
  peer.Finish();
}

TEST(SendAllTest, DeliversEveryByteInOrder) {
  const Bytes data = test::PatternBytes(3 * 1024 * 1024 + 17);
  ScriptedPeer peer([&](PeerConnection& c) { c.Read(data.size(), 3000); });
  {
    const auto link = Connected(peer, 3000);
    EXPECT_EQ(SendAll(*link, data.data(), static_cast<std::int32_t>(data.size())), static_cast<std::int32_t>(data.size()));
  }
  peer.Finish();
  EXPECT_TRUE(peer.Received() == data);
  EXPECT_TRUE(peer.ClientClosed());
}

TEST(SendAllTest, WaitRunsOutWhenThePeerStopsReading) {
  // More than loopback buffers hold on either side, and a peer that reads nothing.
  const Bytes data(64 * 1024 * 1024, 0x42);
  test::Signal senderDone;
  ScriptedPeer peer([&](PeerConnection&) { senderDone.WaitFor(20000); });
  {
    const auto link = Connected(peer, 300);
    EXPECT_EQ(SendAll(*link, data.data(), static_cast<std::int32_t>(data.size())), kTransferTimedOut);
    senderDone.Raise();
  }
  peer.Finish();
  EXPECT_TRUE(peer.ClientClosed());
}

TEST(SendAllTest, ResetConnectionFailsTheSend) {
  ScriptedPeer peer([](PeerConnection& c) {
    c.AwaitClientConnected();
    c.Reset();
  });
  const auto link = Connected(peer, 1000);
  peer.ClientConnected();
  peer.Finish();
  Pause(100);  // the reset has reached the client
  const Bytes data(1024, 1);
  EXPECT_EQ(SendAll(*link, data.data(), static_cast<std::int32_t>(data.size())), kTransferIoFailed);
}

TEST(TransferTest, WaitOnAClosedSocketFails) {
  // A handle closed behind the link's back; nothing else opens a socket meanwhile. Every wait on it
  // fails (-2). A non-blocking link tries its first send before waiting, so that send fails instead (-3).
  const struct {
    ConnectMode mode;
    std::int32_t send, recv;
  } cases[] = {{ConnectMode::Blocking, kTransferWaitFailed, kTransferWaitFailed},
               {ConnectMode::Bounded, kTransferIoFailed, kTransferWaitFailed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    TcpLink link(c.mode, 300);
    link.sock = net::OpenStream();
    ASSERT_NE(link.sock, net::kInvalidSocket);
    net::Close(link.sock);
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(SendAll(link, buffer, 4), c.send);
    EXPECT_EQ(RecvAll(link, buffer, 4), c.recv);
    link.sock = net::kInvalidSocket;
  }
}

}  // namespace

namespace {

// A listener whose accept queue is full answers no further handshake: the connect stays pending.
TEST(ConnectWithTimeoutTest, PendingConnectEndsByTheTimeout) {
  const net::SocketHandle listener = net::Listen(kLoopback, 0, 0);
  ASSERT_NE(listener, net::kInvalidSocket);
  const std::uint16_t port = net::LocalPort(listener);
  std::vector<std::unique_ptr<TcpLink>> queued;
  bool pendingSeen = false;
  for (int i = 0; i < 8 && !pendingSeen; ++i) {
    auto link = std::make_unique<TcpLink>(ConnectMode::Bounded, 500);
    const Stopwatch watch;
    const bool connected = ConnectWithTimeout(*link, kLoopback, port);
    const double seconds = watch.Seconds();
    if (!connected) {
      pendingSeen = true;
      EXPECT_GE(seconds, 0.48);
      EXPECT_LE(seconds, 1.5);
      EXPECT_EQ(link->sock, net::kInvalidSocket);
    }
    queued.push_back(std::move(link));
  }
  EXPECT_TRUE(pendingSeen);
  net::Close(listener);
}

}  // namespace

namespace {

// A total bound cuts the exchange short whatever its single waits: a silent peer, a 3 s wait, 400 ms left.
TEST(ExchangeBoundTest, ShortensEveryWaitToWhatIsLeft) {
  ScriptedPeer peer([](PeerConnection&) {});
  ASSERT_TRUE(peer.Listening());
  {
    TcpLink link(ConnectMode::Bounded, 3000, ExchangeBound::Within(std::chrono::milliseconds(400)));
    ASSERT_TRUE(ConnectWithTimeout(link, kLoopback, peer.Port()));
    peer.ClientConnected();
    std::uint8_t status[4] = {};
    const Stopwatch watch;
    EXPECT_EQ(RecvAll(link, status, sizeof status), kTransferTimedOut);
    EXPECT_GE(watch.Seconds(), 0.3);
    EXPECT_LE(watch.Seconds(), 1.5);
    EXPECT_TRUE(link.bound.Reached());
    EXPECT_FALSE(link.localFailure);
    // Once it has passed, nothing more waits at all.
    const Stopwatch after;
    EXPECT_EQ(RecvAll(link, status, sizeof status), kTransferTimedOut);
    EXPECT_LE(after.Seconds(), 0.2);
  }
  peer.Finish();
}

// The door-open message connects in blocking mode; under a bound that connect is bounded too.
TEST(ExchangeBoundTest, BoundsABlockingConnect) {
  const net::SocketHandle listener = net::Listen(kLoopback, 0, 0);
  ASSERT_NE(listener, net::kInvalidSocket);
  const std::uint16_t port = net::LocalPort(listener);
  std::vector<std::unique_ptr<TcpLink>> queued;
  bool pendingSeen = false;
  for (int i = 0; i < 8 && !pendingSeen; ++i) {
    const ExchangeBound bound = ExchangeBound::Within(std::chrono::milliseconds(500));
    auto link = std::make_unique<TcpLink>(ConnectMode::Blocking, 500, bound);
    const Stopwatch watch;
    if (!ConnectWithTimeout(*link, kLoopback, port)) {
      pendingSeen = true;
      EXPECT_GE(watch.Seconds(), 0.45);
      EXPECT_LE(watch.Seconds(), 1.5);
      EXPECT_EQ(link->sock, net::kInvalidSocket);
    }
    queued.push_back(std::move(link));
  }
  EXPECT_TRUE(pendingSeen);
  net::Close(listener);
}

// Without a bound, the waits are the link's own (the dialog's buttons give none); a bound that has passed
// leaves no wait at all.
TEST(ExchangeBoundTest, LimitsAWaitOnlyWhenThereIsOne) {
  const ExchangeBound none;
  EXPECT_FALSE(none.Reached());
  EXPECT_EQ(none.Limit(3000), 3000);
  const ExchangeBound passed = ExchangeBound::Within(std::chrono::milliseconds(0));
  EXPECT_TRUE(passed.Reached());
  EXPECT_EQ(passed.Limit(3000), 0);
  const ExchangeBound ahead = ExchangeBound::Within(std::chrono::seconds(60));
  EXPECT_FALSE(ahead.Reached());
  EXPECT_EQ(ahead.Limit(3000), 3000) << "a wait shorter than what is left is kept";
  EXPECT_GT(ahead.Limit(100000), 59000);
  EXPECT_LE(ahead.Limit(100000), 60000) << "a longer one is cut to what is left";
}

}  // namespace
