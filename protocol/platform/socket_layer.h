// The thin socket layer: the only code of the protocol core that knows Winsock or POSIX sockets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace net {

#ifdef _WIN32
using SocketHandle = std::uintptr_t;  // SOCKET
#else
using SocketHandle = int;
#endif

// All bits set, like INVALID_SOCKET; -1 as an integer on both platforms.
inline constexpr SocketHandle kInvalidSocket = static_cast<SocketHandle>(~static_cast<SocketHandle>(0));

// Starts the platform's sockets library (Windows Sockets 2.2); nothing to do on POSIX.
bool Startup();

// The 32-bit address of a dotted quad in network byte order, all ones when the text names no address. Groups
// are decimal as ParseIPv4Text (ipv4_text.h) reads them, never octal as inet_addr would.
std::uint32_t ParseIPv4(const char* text);
// Network-order address from host-order parts, e.g. MakeIPv4(127, 0, 0, 1).
std::uint32_t MakeIPv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

SocketHandle OpenStream();
bool SetNonBlocking(SocketHandle sock);
void Close(SocketHandle sock);

enum class Progress { Done, InProgress, Failed };
// After the socket became writable: was the connection really established?
bool ConnectEstablished(SocketHandle sock);

// Starts a connect to addr (network order) and port (host order), telling a refusal (the far end answered
// with a reset) from the failures this PC's own system reports, as a scan must: a refused address is there
// but has no terminal; an unreachable one had nobody answer the system's address resolution (or a router
// said so); no route and no resources mean nothing was sent at all.
enum class ConnectStart { Connected, Pending, Refused, NoRoute, Unreachable, NoResources, Failed };
ConnectStart BeginConnect(SocketHandle sock, std::uint32_t addr, std::uint16_t port);
// The same start for a single exchange, where every failure is alike.
inline Progress StartConnect(SocketHandle sock, std::uint32_t addr, std::uint16_t port) {
  switch (BeginConnect(sock, addr, port)) {
    case ConnectStart::Connected: return Progress::Done;
    case ConnectStart::Pending: return Progress::InProgress;
    default: break;
  }
  return Progress::Failed;
}
// After a wait reported a pending connect's socket (writable, or in error): how did the connect end?
enum class ConnectEnd { Established, Refused, NoRoute, Unreachable, NoResources, Failed };
ConnectEnd ConnectEndOf(SocketHandle sock);

enum class Wait { Ready, TimedOut, Failed };
Wait WaitWritable(SocketHandle sock, std::int32_t timeoutMs);
Wait WaitReadable(SocketHandle sock, std::int32_t timeoutMs);

enum class IoStatus { Moved, Closed, WouldBlock, Failed };
struct IoResult {
  IoStatus status;
  std::int32_t bytes;  // bytes moved when status is Moved
};
IoResult Send(SocketHandle sock, const void* data, std::int32_t count);
IoResult Recv(SocketHandle sock, void* buffer, std::int32_t count);

// Server side, used by the simulated terminal and the test peers. Many sockets at once: socket_poller.h.
// Listens on addr:port (port 0 picks a free one); kInvalidSocket on failure.
SocketHandle Listen(std::uint32_t addr, std::uint16_t port, int backlog);
std::uint16_t LocalPort(SocketHandle sock);
// Waits at most timeoutMs for a connection; kInvalidSocket when none came or on failure.
SocketHandle Accept(SocketHandle listener, std::int32_t timeoutMs);
// Makes close() reset the connection instead of a graceful close.
void SetAbortiveClose(SocketHandle sock);
// Raises the soft limit of open files to the hard one. Returns the limit now in force, or 0 where the
// platform has no such limit on sockets (Windows).
std::size_t RaiseOpenFileLimit();

// Bytes handed to the socket that the peer has not acknowledged yet (sent or still queued); -1 where the
// platform cannot tell. A transfer on a slow shared link may wait longer than one bound for the socket to
// take more, or for the reply behind its last bytes, while this count goes down: it is alive, only slow.
std::int64_t UnacknowledgedBytes(SocketHandle sock);

// True when the peer has closed its side and the platform can tell so without consuming queued bytes
// (Linux: POLLRDHUP; elsewhere only when no byte is queued). False when it is open or cannot be told.
bool PeerClosedUnread(SocketHandle sock);

}  // namespace net
