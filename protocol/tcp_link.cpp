// Connect with a bounded wait, and send or receive an exact byte count with every wait bounded.
#include "tcp_link.h"

#include <cstdint>

#include "exchange_deadline.h"

namespace protocol {

namespace {

bool FailConnect(TcpLink& link) {
  link.Close();
  return false;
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
      const std::int32_t waitMs = ExchangeDeadline::BoundWait(link.timeoutMs);
      if (waitMs <= 0) return kTransferTimedOut;
      const net::Wait wait = writing ? net::WaitWritable(link.sock, waitMs) : net::WaitReadable(link.sock, waitMs);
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

bool ConnectWithTimeout(TcpLink& link, std::uint32_t addr, std::uint16_t port) {
  link.sock = net::OpenStream();
  if (link.sock == net::kInvalidSocket) {
    ExchangeDeadline::NoteLocalFailure();
    return false;
  }
  // Under a total deadline even a blocking connect is made a bounded one; its sends still wait first.
  const bool bounded = link.nonBlocking != 0 || ExchangeDeadline::Active();
  if (bounded && !net::SetNonBlocking(link.sock)) {
    ExchangeDeadline::NoteLocalFailure();
    return FailConnect(link);
  }

  switch (net::StartConnect(link.sock, addr, port)) {
    case net::Progress::Done: return true;
    case net::Progress::Failed: return FailConnect(link);
    case net::Progress::InProgress: break;
  }
  // A blocking link knows no connect time-out of its own: the deadline alone bounds it.
  const std::int32_t waitMs = ExchangeDeadline::BoundWait(link.nonBlocking != 0 ? link.timeoutMs : INT32_MAX);
  if (waitMs <= 0 || net::WaitWritable(link.sock, waitMs) != net::Wait::Ready) return FailConnect(link);
  // Writable is not proof: a refused attempt is writable on POSIX, so ask for the pending error.
  if (!net::ConnectEstablished(link.sock)) return FailConnect(link);
  return true;
}

std::int32_t SendAll(const TcpLink& link, const void* data, std::int32_t count) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return TransferAll(link, count, true, link.nonBlocking != 0, [&](std::int32_t done, std::int32_t missing) {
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
