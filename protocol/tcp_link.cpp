// Connect with a bounded wait, and send or receive an exact byte count with every wait bounded; a wait ends an
// exchange only when nothing moved in it, not when bytes move slowly.
#include "tcp_link.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "ipv4_text.h"
#include "neighbour_pacer.h"

namespace protocol {

namespace {


bool FailConnect(TcpLink& link) {
  link.Close();
  return false;
}

// While this side's bytes wait unacknowledged, the socket is looked at this often to see whether they move.
constexpr std::int32_t kQueueLookMs = 250;

// One wait of the link's for the socket to be ready, which runs out once timeoutMs pass in which nothing at
// all moved. On a link shared by many transfers the socket may hold seconds' worth of this side's bytes: it
// becomes writable again only once a good part of them is gone, and the reply to an upload comes only after
// its last bytes arrived. While the peer keeps acknowledging them the exchange is alive, only slow, and the
// wait goes on; without such bytes (or where the platform cannot count them) it is one plain wait. The
// link's total bound, when it has one, bounds it in all cases.
net::Wait WaitWhileAlive(const TcpLink& link, bool writing) {
  std::int64_t queued = net::UnacknowledgedBytes(link.sock);
  std::int32_t stillMs = 0;  // how long nothing has moved
  for (;;) {
    const std::int32_t leftMs = link.bound.Limit(link.timeoutMs - stillMs);
    if (leftMs <= 0) return net::Wait::TimedOut;
    const std::int32_t sliceMs = queued > 0 ? std::min(leftMs, kQueueLookMs) : leftMs;
    const net::Wait wait = writing ? net::WaitWritable(link.sock, sliceMs) : net::WaitReadable(link.sock, sliceMs);
    if (wait != net::Wait::TimedOut || sliceMs == leftMs) return wait;
    const std::int64_t queuedNow = net::UnacknowledgedBytes(link.sock);
    stillMs = queuedNow >= 0 && queuedNow < queued ? 0 : stillMs + sliceMs;
    queued = queuedNow;
  }
}

// The one procedure behind SendAll and RecvAll: wait (bounded), move what is missing, repeat.
// sendFirst: try the first send before any wait. An upload is a long run of SendAll calls on a socket
// that is nearly always writable, and a wait call per piece costs about as much CPU as the copy; the
// wait follows only when the send would block, so every wait stays bounded. Only a non-blocking
// socket may be tried first: a blocking send could stall beyond the time-out.
template <typename Move>
std::int32_t TransferAll(const TcpLink& link, std::int32_t count, bool writing, bool sendFirst, Move move) {
  std::int32_t done = 0;
  bool waitFirst = !sendFirst;
  while (done < count) {
    if (waitFirst) {
      const net::Wait wait = WaitWhileAlive(link, writing);
      if (wait == net::Wait::TimedOut) return kTransferTimedOut;
      if (wait == net::Wait::Failed) return kTransferWaitFailed;
    }
    waitFirst = true;
    const net::IoResult result = move(done, count - done);
    switch (result.status) {
      case net::IoStatus::WouldBlock: continue;  // a new wait with the full time-out
      case net::IoStatus::Failed: return kTransferIoFailed;
      case net::IoStatus::Closed: return kTransferClosed;
      case net::IoStatus::Moved: done += result.bytes; break;
    }
  }
  return done;
}

}  // namespace

namespace {

// How the connect ended, for the pacer: an answer from the far end resolved the address.
NeighbourPacer::End EndOf(net::ConnectEnd end) {
  switch (end) {
    case net::ConnectEnd::Established:
    case net::ConnectEnd::Refused: return NeighbourPacer::End::Answered;
    case net::ConnectEnd::Unreachable:
    case net::ConnectEnd::NoRoute: return NeighbourPacer::End::Unreachable;
    default: return NeighbourPacer::End::Unknown;
  }
}

bool IsLocalRefusal(net::ConnectEnd end) {
  return end == net::ConnectEnd::NoRoute || end == net::ConnectEnd::NoResources;
}

net::ConnectEnd EndOfStart(net::ConnectStart start) {
  switch (start) {
    case net::ConnectStart::Connected: return net::ConnectEnd::Established;
    case net::ConnectStart::Refused: return net::ConnectEnd::Refused;
    case net::ConnectStart::NoRoute: return net::ConnectEnd::NoRoute;
    case net::ConnectStart::Unreachable: return net::ConnectEnd::Unreachable;
    case net::ConnectStart::NoResources: return net::ConnectEnd::NoResources;
    default: return net::ConnectEnd::Failed;
  }
}

// The connect itself, once the pacer admitted it; nullopt while it is still pending after its wait.
std::optional<net::ConnectEnd> Connect(TcpLink& link, std::uint32_t addr, std::uint16_t port, std::int32_t waitMs) {
  const net::ConnectStart start = net::BeginConnect(link.sock, addr, port);
  if (start != net::ConnectStart::Pending) return EndOfStart(start);
  if (waitMs <= 0) return std::nullopt;
  switch (net::WaitWritable(link.sock, waitMs)) {
    case net::Wait::Ready: break;
    case net::Wait::TimedOut: return std::nullopt;
    case net::Wait::Failed: return net::ConnectEnd::NoResources;
  }
  // Writable is not proof: a refused attempt is writable on POSIX, so ask for the pending error.
  return net::ConnectEndOf(link.sock);
}

}  // namespace

bool ConnectWithTimeout(TcpLink& link, std::uint32_t addr, std::uint16_t port) {
  link.localFailure = false;
  // A blocking link knows no connect time-out of its own: the bound alone limits it.
  const std::int32_t waitMs = link.bound.Limit(link.mode == ConnectMode::Bounded ? link.timeoutMs : INT32_MAX);
  // On the PC's own segment the connect first waits for room for one more neighbour, within the same wait.
  NeighbourPacer& pacer = ProcessNeighbourPacer();
  const std::uint32_t hostOrder = ToHostOrder(addr);
  const auto begun = NeighbourPacer::Clock::now();
  const NeighbourPacer::Admission admission = pacer.AdmitBy(hostOrder, begun + std::chrono::milliseconds(waitMs));
  if (admission.route == NeighbourPacer::Route::NoRoute) {
    link.localFailure = true;
    return false;
  }
  if (!admission.admitted) return false;  // the wait ran out before there was room: nothing was sent

  link.sock = net::OpenStream();
  if (link.sock == net::kInvalidSocket) {
    if (admission.holds) pacer.Release(hostOrder, NeighbourPacer::End::Unreachable);
    link.localFailure = true;
    return false;
  }
  // Under a total bound even a blocking connect is made a bounded one; its sends still wait first.
  const bool bounded = link.mode == ConnectMode::Bounded || link.bound.deadline.has_value();
  if (bounded && !net::SetNonBlocking(link.sock)) {
    if (admission.holds) pacer.Release(hostOrder, NeighbourPacer::End::Unreachable);
    link.localFailure = true;
    return FailConnect(link);
  }
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(NeighbourPacer::Clock::now() - begun);
  std::int32_t connectMs = waitMs == INT32_MAX ? waitMs : waitMs - static_cast<std::int32_t>(spent.count());
  // An absent neighbour is asked for a while before the system says so: wait for its word, not a false silence.
  if (admission.route == NeighbourPacer::Route::OnLink && waitMs != INT32_MAX) {
    connectMs = link.bound.Limit(std::max(connectMs, static_cast<std::int32_t>(admission.resolveTime.count())));
  }
  const std::optional<net::ConnectEnd> end = Connect(link, addr, port, connectMs);
  if (admission.holds) pacer.Release(hostOrder, end ? EndOf(*end) : NeighbourPacer::End::Unknown);
  if (end && *end == net::ConnectEnd::Established) return true;
  link.localFailure = end && IsLocalRefusal(*end);
  return FailConnect(link);
}

std::int32_t SendAll(const TcpLink& link, const void* data, std::int32_t count) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return TransferAll(link, count, true, link.mode == ConnectMode::Bounded, [&](std::int32_t done, std::int32_t missing) {
    return net::Send(link.sock, bytes + done, missing);
  });
}

std::int32_t RecvAll(const TcpLink& link, void* buffer, std::int32_t count) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  return TransferAll(link, count, false, false, [&](std::int32_t done, std::int32_t missing) {
    return net::Recv(link.sock, bytes + done, missing);
  });
}

}  // namespace protocol
