// POSIX implementation of the thin socket layer (Linux builds of the protocol core and the simulator).
#include "socket_layer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#ifdef __linux__
#include <linux/sockios.h>
#endif

namespace net {
namespace {

// Carries out connects, transfers and listening with POSIX calls and turns their errno values into
// the layer's own results. A non-blocking client goes through OpenStream, SetNonBlocking and
// BeginConnect, then on Pending through WaitWritable and ConnectEndOf. Waits with a timeout share
// PollFor, which treats a negative timeout as 0 and polls again after a signal; Send and Recv
// share FromCount. No state is held between calls, so the caller owns a returned handle until it
// passes it to Close.
Wait PollFor(SocketHandle sock, short events, std::int32_t timeoutMs) {
  pollfd entry{};
  entry.fd = sock;
  entry.events = events;
  for (;;) {
    const int ready = ::poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
    // poll does not fail for a handle that is no open socket, it flags it: treat that as select's error.
    if (ready > 0) return (entry.revents & POLLNVAL) != 0 ? Wait::Failed : Wait::Ready;
    if (ready == 0) return Wait::TimedOut;
    if (errno != EINTR) return Wait::Failed;
  }
}

bool WouldBlock(int error) { return error == EWOULDBLOCK || error == EAGAIN; }

// Reads errno, so it must run straight after the transfer, with no other system call between. A
// count of 0 means the peer ended its stream, and a request for 0 bytes would look the same.
IoResult FromCount(ssize_t moved) {
  if (moved > 0) return {IoStatus::Moved, static_cast<std::int32_t>(moved)};
  if (moved == 0) return {IoStatus::Closed, 0};
  return {WouldBlock(errno) ? IoStatus::WouldBlock : IoStatus::Failed, 0};
}

// Only the port is swapped here; addr must already be in network order, as MakeIPv4 returns it.
sockaddr_in MakeAddress(std::uint32_t addr, std::uint16_t port) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = addr;
  return address;
}

}  // namespace

bool Startup() { return true; }


std::uint32_t MakeIPv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  // 127, 0, 0, 1 form 0x7F000001, and htonl lays that out in memory as 7F 00 00 01 on either kind
  // of processor.
  return htonl((std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d);
}

SocketHandle OpenStream() {
  // Close-on-exec keeps the handle from leaking into programs this process starts.
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return sock < 0 ? kInvalidSocket : sock;
}

bool SetNonBlocking(SocketHandle sock) {
  // The present flags are read first so that setting O_NONBLOCK does not clear the others.
  const int flags = ::fcntl(sock, F_GETFL, 0);
  return flags >= 0 && ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
}

void Close(SocketHandle sock) {
  if (sock != kInvalidSocket) ::close(sock);
}

ConnectStart BeginConnect(SocketHandle sock, std::uint32_t addr, std::uint16_t port) {
  const sockaddr_in address = MakeAddress(addr, port);
  int result;
  do {
    result = ::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return ConnectStart::Connected;
  switch (errno) {
    // The usual answer on a non-blocking socket: the outcome comes later, through ConnectEndOf.
    case EINPROGRESS: return ConnectStart::Pending;
    case ECONNREFUSED: return ConnectStart::Refused;
    case ENETUNREACH: return ConnectStart::NoRoute;
    case EHOSTUNREACH: return ConnectStart::Unreachable;
    case ENOBUFS:
    case ENOMEM:
    case EAGAIN:  // no local port left
    case EADDRNOTAVAIL: return ConnectStart::NoResources;
    default: return ConnectStart::Failed;
  }
}

ConnectEnd ConnectEndOf(SocketHandle sock) {
  // A refused non-blocking connect also shows up writable; the pending error tells.
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it, so ask once per connect: a second call after a refusal would
  // read 0 and answer Established. An unfinished connect reads 0 as well, which is why the wait
  // must come first.
  if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return ConnectEnd::Failed;
  switch (error) {
    case 0: return ConnectEnd::Established;
    case ECONNREFUSED: return ConnectEnd::Refused;
    case ENETUNREACH: return ConnectEnd::NoRoute;
    case EHOSTUNREACH: return ConnectEnd::Unreachable;
    case ENOBUFS:
    case ENOMEM: return ConnectEnd::NoResources;
    default: return ConnectEnd::Failed;
  }
}

// Uses up the pending error like ConnectEndOf, so call one or the other for a connect, not both.
bool ConnectEstablished(SocketHandle sock) { return ConnectEndOf(sock) == ConnectEnd::Established; }

Wait WaitWritable(SocketHandle sock, std::int32_t timeoutMs) { return PollFor(sock, POLLOUT, timeoutMs); }
Wait WaitReadable(SocketHandle sock, std::int32_t timeoutMs) { return PollFor(sock, POLLIN, timeoutMs); }

IoResult Send(SocketHandle sock, const void* data, std::int32_t count) {
  ssize_t moved;
  do {
    // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE and by default end
    // the process; now it returns EPIPE, reported as Failed. Fewer bytes than count may be taken,
    // so the caller continues from the returned number.
    moved = ::send(sock, data, static_cast<size_t>(count), MSG_NOSIGNAL);
  } while (moved < 0 && errno == EINTR);
  return FromCount(moved);
}

IoResult Recv(SocketHandle sock, void* buffer, std::int32_t count) {
  ssize_t moved;
  do {
    moved = ::recv(sock, buffer, static_cast<size_t>(count), 0);
  } while (moved < 0 && errno == EINTR);
  return FromCount(moved);
}

SocketHandle Listen(std::uint32_t addr, std::uint16_t port, int backlog) {
  const SocketHandle sock = OpenStream();
  if (sock == kInvalidSocket) return kInvalidSocket;
  // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = MakeAddress(addr, port);
  // listen runs only after bind succeeded; if either fails, the socket is closed here because the
  // caller never sees its handle.
  if (::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(sock, backlog) != 0) {
    ::close(sock);
    return kInvalidSocket;
  }
  return sock;
}

std::uint16_t LocalPort(SocketHandle sock) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // 0 stands for failure, as a bound socket never has port 0. After Listen with port 0, this tells
  // which port was picked.
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

SocketHandle Accept(SocketHandle listener, std::int32_t timeoutMs) {
  if (PollFor(listener, POLLIN, timeoutMs) != Wait::Ready) return kInvalidSocket;
  int sock;
  do {
    // The new socket does not inherit the listener's O_NONBLOCK on Linux, so it starts out
    // blocking, unlike one from AcceptWaiting.
    sock = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  } while (sock < 0 && errno == EINTR);
  return sock < 0 ? kInvalidSocket : sock;
}

void SetAbortiveClose(SocketHandle sock) {
  linger option{};
  option.l_onoff = 1;
  // Lingering switched on with zero seconds makes close drop unsent data and send a reset.
  option.l_linger = 0;
  ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

std::size_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // limit changes only if the system accepted the raise, so the result is what is really in
    // force. With 1024 soft and 4096 hard it becomes 4096, or stays 1024 on failure.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // An unlimited limit still has the kernel's ceiling; a million is more than any wait here holds.
  constexpr rlim_t kCeiling = 1 << 20;
  // An unlimited value is returned as 1048576, and so is a larger finite one.
  return static_cast<std::size_t>(limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kCeiling ? kCeiling
                                                                                                : limit.rlim_cur);
}

std::int64_t UnacknowledgedBytes(SocketHandle sock) {
#ifdef SIOCOUTQ
  int queued = 0;
  // A failed query falls through to -1, which keeps it apart from 0, where nothing is outstanding.
  if (::ioctl(sock, SIOCOUTQ, &queued) == 0 && queued >= 0) return queued;
#else
  (void)sock;
#endif
  return -1;
}

bool PeerClosedUnread(SocketHandle sock) {
  pollfd entry{};
  entry.fd = sock;
#ifdef POLLRDHUP
  entry.events = POLLIN | POLLRDHUP;
#else
  entry.events = POLLIN;
#endif
  // The zero timeout only looks at the present state. Nothing to report and a failed poll both
  // answer false.
  if (::poll(&entry, 1, 0) <= 0) return false;
#ifdef POLLRDHUP
  // Tested before POLLIN because the peer's close must be seen even while unread bytes are queued.
  // A connection in error counts as closed too.
  if ((entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return true;
#else
  if ((entry.revents & (POLLHUP | POLLERR)) != 0) return true;
#endif
  if ((entry.revents & POLLIN) == 0) return false;
  char probe;
  ssize_t moved;
  do {
    // Peeking leaves the byte for the real reader, and MSG_DONTWAIT keeps a blocking socket from
    // stalling here. 0 is the end of the stream; 1 means data is queued, so the answer is false.
    moved = ::recv(sock, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (moved < 0 && errno == EINTR);
  return moved == 0;
}

}  // namespace net
