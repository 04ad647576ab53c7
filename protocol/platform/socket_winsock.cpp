// Windows Sockets implementation of the thin socket layer (the tool, its tests under Wine, the simulator's .exe).
#include "socket_layer.h"

#include <winsock2.h>

#include <cstring>

namespace net {
namespace {

// select's time-out, split from milliseconds as the command channel specifies.
timeval SplitTimeout(std::int32_t timeoutMs) {
  // A negative bound becomes zero, so select only polls and returns at once.
  if (timeoutMs < 0) timeoutMs = 0;
  timeval limit;
  limit.tv_sec = timeoutMs / 1000;
  // tv_usec takes just the part below a second: 2500 ms gives tv_sec 2 and 500 * 1000 = 500000
  // microseconds.
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  return limit;
}

Wait SelectFor(SocketHandle sock, bool writable, std::int32_t timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  // A Windows fd_set is a list of handles, not a bitmap, so a large handle value cannot run past
  // its end.
  FD_SET(static_cast<SOCKET>(sock), &set);
  timeval limit = SplitTimeout(timeoutMs);
  // The first argument is ignored by Windows Sockets; it is given as sock + 1 like elsewhere.
  const int ready = ::select(static_cast<int>(sock + 1), writable ? nullptr : &set, writable ? &set : nullptr,
                             nullptr, &limit);
  if (ready == SOCKET_ERROR) return Wait::Failed;
  return ready == 0 ? Wait::TimedOut : Wait::Ready;
}

// Must directly follow the send or recv it judges, because WSAGetLastError holds only the thread's
// latest error. Zero means the peer has finished sending only if at least one byte was asked for.
IoResult FromCount(int moved) {
  if (moved > 0) return {IoStatus::Moved, moved};
  if (moved == 0) return {IoStatus::Closed, 0};
  return {::WSAGetLastError() == WSAEWOULDBLOCK ? IoStatus::WouldBlock : IoStatus::Failed, 0};
}

sockaddr_in MakeAddress(std::uint32_t addr, std::uint16_t port) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // addr is already in network order, as MakeIPv4 returns it, and is stored unswapped; port
  // arrives in host order and is swapped above.
  address.sin_addr.s_addr = addr;
  return address;
}

}  // namespace

// Has to succeed before any other socket call here can work. WSAStartup returns its error
// directly, so success is a plain zero.
bool Startup() {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}


std::uint32_t MakeIPv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return htonl((std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d);
}

SocketHandle OpenStream() {
  const SOCKET sock = ::socket(AF_INET, SOCK_STREAM, 0);
  return sock == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(sock);
}

// Call this before BeginConnect: on a blocking socket, connect would hold the thread until it is
// decided and never give Pending.
bool SetNonBlocking(SocketHandle sock) {
  u_long on = 1;
  return ::ioctlsocket(static_cast<SOCKET>(sock), FIONBIO, &on) == 0;
}

void Close(SocketHandle sock) {
  if (sock != kInvalidSocket) ::closesocket(static_cast<SOCKET>(sock));
}

ConnectStart BeginConnect(SocketHandle sock, std::uint32_t addr, std::uint16_t port) {
  const sockaddr_in address = MakeAddress(addr, port);
  if (::connect(static_cast<SOCKET>(sock), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return ConnectStart::Connected;
  }
  const int error = ::WSAGetLastError();
  switch (error) {
    // The normal answer for a non-blocking socket: the connect is under way, and ConnectEndOf
    // tells its result later.
    case WSAEWOULDBLOCK: return ConnectStart::Pending;
    case WSAECONNREFUSED: return ConnectStart::Refused;
    case WSAENETUNREACH: return ConnectStart::NoRoute;
    case WSAEHOSTUNREACH: return ConnectStart::Unreachable;
    case WSAENOBUFS:
    // The probe engine books NoResources as a local failure, not as the terminal's answer.
    case WSAEADDRNOTAVAIL: return ConnectStart::NoResources;
    default: return ConnectStart::Failed;
  }
}

// Ask only after a wait has reported the socket ready: SO_ERROR is also 0 while a connect is still
// pending, which would read as Established.
ConnectEnd ConnectEndOf(SocketHandle sock) {
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return ConnectEnd::Failed;
  }
  switch (error) {
    case 0: return ConnectEnd::Established;
    case WSAECONNREFUSED: return ConnectEnd::Refused;
    case WSAENETUNREACH: return ConnectEnd::NoRoute;
    case WSAEHOSTUNREACH: return ConnectEnd::Unreachable;
    case WSAENOBUFS: return ConnectEnd::NoResources;
    default: return ConnectEnd::Failed;
  }
}

bool ConnectEstablished(SocketHandle sock) { return ConnectEndOf(sock) == ConnectEnd::Established; }

Wait WaitWritable(SocketHandle sock, std::int32_t timeoutMs) { return SelectFor(sock, true, timeoutMs); }
Wait WaitReadable(SocketHandle sock, std::int32_t timeoutMs) { return SelectFor(sock, false, timeoutMs); }

// May take fewer bytes than count; the caller goes on from the returned number, as the probe
// engine's SendMore does.
IoResult Send(SocketHandle sock, const void* data, std::int32_t count) {
  return FromCount(::send(static_cast<SOCKET>(sock), static_cast<const char*>(data), count, 0));
}

IoResult Recv(SocketHandle sock, void* buffer, std::int32_t count) {
  return FromCount(::recv(static_cast<SOCKET>(sock), static_cast<char*>(buffer), count, 0));
}

SocketHandle Listen(std::uint32_t addr, std::uint16_t port, int backlog) {
  const SocketHandle sock = OpenStream();
  if (sock == kInvalidSocket) return kInvalidSocket;
  // Set before bind, where it takes effect: it keeps another socket from binding the same port
  // through SO_REUSEADDR.
  const BOOL exclusive = TRUE;
  ::setsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  const sockaddr_in address = MakeAddress(addr, port);
  if (::bind(static_cast<SOCKET>(sock), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(static_cast<SOCKET>(sock), backlog) != 0) {
    // The caller gets no handle on failure, so the socket has to be closed here.
    Close(sock);
    return kInvalidSocket;
  }
  return sock;
}

// Tells which port the system picked when Listen was given port 0; a result of 0 means the query
// failed.
std::uint16_t LocalPort(SocketHandle sock) {
  sockaddr_in address{};
  int length = sizeof address;
  if (::getsockname(static_cast<SOCKET>(sock), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

// A time-out and an error both come back as kInvalidSocket; an accepted socket is the caller's to
// close.
SocketHandle Accept(SocketHandle listener, std::int32_t timeoutMs) {
  if (SelectFor(listener, false, timeoutMs) != Wait::Ready) return kInvalidSocket;
  const SOCKET sock = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  return sock == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(sock);
}

void SetAbortiveClose(SocketHandle sock) {
  linger option{};
  option.l_onoff = 1;
  // Linger on with zero time makes closesocket reset the connection and drop unsent data instead
  // of closing in order.
  option.l_linger = 0;
  ::setsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option), sizeof option);
}

// Zero stands for no limit, on which MaxExchangesInFlight falls back to its fixed cap.
std::size_t RaiseOpenFileLimit() { return 0; }

// Windows sizes a connection's send backlog to what the link carries within a round trip (its ideal send
// backlog), so little stays unacknowledged behind the last send; the count it offers (SIO_TCP_INFO) is not
// in every release this tool runs on. Unknown: a wait's bound alone decides.
std::int64_t UnacknowledgedBytes(SocketHandle) { return -1; }

bool PeerClosedUnread(SocketHandle sock) {
  if (SelectFor(sock, false, 0) != Wait::Ready) return false;
  char probe;
  // MSG_PEEK leaves a waiting byte for the next Recv. A result of 1 means unread data and an error
  // gives -1, so both answer false; only an orderly close gives 0.
  return ::recv(static_cast<SOCKET>(sock), &probe, 1, MSG_PEEK) == 0;
}

}  // namespace net
