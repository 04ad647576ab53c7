// Reading and sending in slices of kWaitSliceMs, so that every wait is bounded and Stop is seen promptly.
#include "connection_io.h"

#include <algorithm>
#include <chrono>

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

// Largest count handed to one receive or send call.
constexpr std::size_t kMaxCallBytes = 1u << 20;

// An idleMs of 0 or less switches the limit off, so the wait then ends only through data, a
// failure or the stop signal.
bool IdleRanOut(Clock::time_point lastProgress, int idleMs) {
  return idleMs > 0 && Clock::now() - lastProgress >= std::chrono::milliseconds(idleMs);
}

// The minimum is taken in 64 bits before the cast, so a huge remainder cannot overflow the 32-bit
// count: 5 GiB left with a 64 KiB chunk gives 65536, and 3 MiB left in a 3 MiB buffer gives
// 1048576.
std::int32_t CallCount(std::uint64_t remaining, std::size_t limit) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(remaining, std::min(limit, kMaxCallBytes)));
}

// Waits for the next bytes and receives at most count of them into buffer. Moved bytes, or the end.
struct Step {
  bool moved = false;
  std::int32_t bytes = 0;
  // Says why nothing moved; it has a meaning only while moved is false.
  ReadEnd end = ReadEnd::Done;
};

Step ReceiveStep(net::SocketHandle sock, void* buffer, std::int32_t count, const StopSignal& stop,
                 Clock::time_point lastProgress, int idleMs) {
  // Receive first and wait only when nothing is there: a big upload then costs one call per piece.
  for (;;) {
    // Checked before every receive, not just after a wait, so a client that sends without pause
    // cannot hold off a stop.
    if (stop.Raised()) return {false, 0, ReadEnd::Stopped};
    const net::IoResult result = net::Recv(sock, buffer, count);
    switch (result.status) {
      case net::IoStatus::Moved: return {true, result.bytes, ReadEnd::Done};
      case net::IoStatus::Closed: return {false, 0, ReadEnd::PeerClosed};
      case net::IoStatus::Failed: return {false, 0, ReadEnd::Failed};
      case net::IoStatus::WouldBlock: break;
    }
    const net::Wait wait = net::WaitReadable(sock, kWaitSliceMs);
    if (wait == net::Wait::Failed) return {false, 0, ReadEnd::Failed};
    // The idle limit is tested only when a whole slice passed without data, so it is met to the
    // next slice: with idleMs 120 the slices end near 50, 100 and 150 ms, and the third one
    // reports the timeout.
    if (wait == net::Wait::TimedOut && IdleRanOut(lastProgress, idleMs)) return {false, 0, ReadEnd::IdleTimeout};
  }
}

}  // namespace

// On an early end the outcome carries the count already stored, and those bytes are valid at the
// start of buffer. A count of 0 is done at once without touching the socket.
ReadOutcome ReadExactly(net::SocketHandle sock, std::uint8_t* buffer, std::size_t count, const StopSignal& stop,
                        int idleMs) {
  std::size_t got = 0;
  Clock::time_point lastProgress = Clock::now();
  while (got < count) {
    const Step step = ReceiveStep(sock, buffer + got, CallCount(count - got, count - got), stop, lastProgress, idleMs);
    if (!step.moved) return {step.end, got};
    got += static_cast<std::size_t>(step.bytes);
    // Each piece restarts the idle limit, so it bounds the gap between bytes and not the whole
    // read.
    lastProgress = Clock::now();
  }
  return {ReadEnd::Done, got};
}

// chunk must not be empty, since its size caps each receive. Every piece overwrites it from the
// start, so consume has to use or copy the bytes before it returns.
ReadOutcome ReadStream(net::SocketHandle sock, std::uint64_t count, std::vector<std::uint8_t>& chunk,
                       const ChunkConsumer& consume, const StopSignal& stop, int idleMs) {
  std::uint64_t got = 0;
  Clock::time_point lastProgress = Clock::now();
  while (got < count) {
    const Step step = ReceiveStep(sock, chunk.data(), CallCount(count - got, chunk.size()), stop, lastProgress, idleMs);
    if (!step.moved) return {step.end, got};
    consume(chunk.data(), static_cast<std::size_t>(step.bytes));
    got += static_cast<std::uint64_t>(step.bytes);
    lastProgress = Clock::now();
  }
  return {ReadEnd::Done, got};
}

// Unlike receiving, this waits for room first and then sends; a partial send moves the offset and
// the loop goes on with the rest.
SendOutcome SendBytes(net::SocketHandle sock, const std::uint8_t* data, std::size_t count, const StopSignal& stop,
                      int idleMs) {
  std::size_t sent = 0;
  Clock::time_point lastProgress = Clock::now();
  while (sent < count) {
    if (stop.Raised()) return {SendEnd::Stopped, sent};
    const net::Wait wait = net::WaitWritable(sock, kWaitSliceMs);
    if (wait == net::Wait::Failed) return {SendEnd::Failed, sent};
    if (wait == net::Wait::TimedOut) {
      if (IdleRanOut(lastProgress, idleMs)) return {SendEnd::Stalled, sent};
      continue;
    }
    const net::IoResult result = net::Send(sock, data + sent, CallCount(count - sent, count - sent));
    // Nothing went out, so lastProgress stays as it was and the idle time keeps adding up.
    if (result.status == net::IoStatus::WouldBlock) continue;
    if (result.status != net::IoStatus::Moved) return {SendEnd::Failed, sent};
    sent += static_cast<std::size_t>(result.bytes);
    lastProgress = Clock::now();
  }
  return {SendEnd::Done, sent};
}

// The limit counts from the start of the hold, so a client that keeps sending does not extend it.
void HoldUntilClientCloses(net::SocketHandle sock, const StopSignal& stop, int limitMs) {
  const Clock::time_point start = Clock::now();
  std::uint8_t sink[4096];
  while (!stop.Raised()) {
    if (limitMs > 0 && Clock::now() - start >= std::chrono::milliseconds(limitMs)) return;
    const net::Wait wait = net::WaitReadable(sock, kWaitSliceMs);
    if (wait == net::Wait::Failed) return;
    if (wait == net::Wait::TimedOut) continue;
    const net::IoResult result = net::Recv(sock, sink, static_cast<std::int32_t>(sizeof sink));
    if (result.status == net::IoStatus::Closed || result.status == net::IoStatus::Failed) return;
  }
}

// Nothing is drained here, so the close has to be polled for once per slice; a Pause that returns
// false ends the hold.
void HoldWithoutReading(net::SocketHandle sock, const StopSignal& stop) {
  while (!net::PeerClosedUnread(sock)) {
    if (!stop.Pause(kWaitSliceMs)) return;
  }
}

std::string DescribeReadEnd(ReadEnd end) {
  switch (end) {
    case ReadEnd::Done: return "done";
    case ReadEnd::PeerClosed: return "the client closed the connection";
    case ReadEnd::Failed: return "receive failed";
    case ReadEnd::Stopped: return "the simulator stopped";
    case ReadEnd::IdleTimeout: return "no byte arrived within the idle limit";
  }
  return "unknown";
}

}  // namespace sim
