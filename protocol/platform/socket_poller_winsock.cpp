// Windows implementation of the serving loop's wait: select over sets sized to the registered sockets, since a
// fleet of simulated terminals waits on far more sockets than FD_SETSIZE, and select reports what WSAPoll misses.
#include "socket_poller.h"

#include <winsock2.h>

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace net {

// The sets are nested here rather than in an unnamed namespace: a unity build includes this file in another,
// and a member of a type with internal linkage would then be a subobject of different linkage.
struct SocketPoller::Impl {
  // An fd_set of any size: Windows Sockets reads fd_count entries of fd_array, whatever FD_SETSIZE says.
  // The storage is whole SOCKETs, so fd_array starts where the layout puts it, right after the padded count.
  class SocketSet {
   public:
    static_assert(offsetof(fd_set, fd_array) == sizeof(SOCKET), "fd_set is a count followed by the sockets");

    void Reset(std::size_t capacity) {
      storage_.assign(capacity + 1, 0);
      Set()->fd_count = 0;
    }
    void Add(SOCKET sock) { storage_[1 + Set()->fd_count++] = sock; }
    bool Empty() { return Set()->fd_count == 0; }
    fd_set* Set() { return reinterpret_cast<fd_set*>(storage_.data()); }
    std::size_t Count() { return Set()->fd_count; }
    SOCKET At(std::size_t i) const { return storage_[1 + i]; }

   private:
    std::vector<SOCKET> storage_;
  };

  struct Entry {
    std::uint64_t token;
    std::uint8_t interest;
  };
  std::unordered_map<SOCKET, Entry> sockets;
  SocketSet readable;
  SocketSet writable;
  SocketSet failed;
};

SocketPoller::SocketPoller() : impl_(std::make_unique<Impl>()) {}

SocketPoller::~SocketPoller() = default;

bool SocketPoller::Valid() const { return true; }

bool SocketPoller::Watch(SocketHandle sock, std::uint64_t token, std::uint8_t interest) {
  impl_->sockets[static_cast<SOCKET>(sock)] = Impl::Entry{token, interest};
  return true;
}

void SocketPoller::Forget(SocketHandle sock) { impl_->sockets.erase(static_cast<SOCKET>(sock)); }

Wait SocketPoller::WaitReady(std::int32_t timeoutMs, std::vector<Readiness>& ready) {
  ready.clear();
  Impl& self = *impl_;
  const std::size_t count = self.sockets.size();
  self.readable.Reset(count);
  self.writable.Reset(count);
  self.failed.Reset(count);
  for (const auto& [sock, entry] : self.sockets) {
    if ((entry.interest & kReadable) != 0) self.readable.Add(sock);
    if ((entry.interest & kWritable) != 0) {
      self.writable.Add(sock);
      self.failed.Add(sock);
    }
  }
  if (timeoutMs < 0) timeoutMs = 0;
  if (self.readable.Empty() && self.writable.Empty()) {
    // select refuses three empty sets; the wait still has to last as long as asked.
    ::Sleep(static_cast<DWORD>(timeoutMs));
    return Wait::TimedOut;
  }
  timeval limit;
  limit.tv_sec = timeoutMs / 1000;
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  const int result = ::select(0, self.readable.Empty() ? nullptr : self.readable.Set(),
                              self.writable.Empty() ? nullptr : self.writable.Set(),
                              self.failed.Empty() ? nullptr : self.failed.Set(), &limit);
  if (result == SOCKET_ERROR) return Wait::Failed;
  if (result == 0) return Wait::TimedOut;
  std::unordered_map<std::uint64_t, std::uint8_t> events;
  auto note = [&](Impl::SocketSet& set, std::uint8_t event) {
    for (std::size_t i = 0; i < set.Count(); ++i) {
      const auto found = self.sockets.find(set.At(i));
      if (found != self.sockets.end()) events[found->second.token] |= event;
    }
  };
  note(self.readable, kReadable);
  note(self.writable, kWritable);
  note(self.failed, kWritable);
  for (const auto& [token, bits] : events) ready.push_back(Readiness{token, bits});
  return Wait::Ready;
}

Accepted AcceptWaiting(SocketHandle listener) {
  const SOCKET sock = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (sock != INVALID_SOCKET) {
    u_long on = 1;
    ::ioctlsocket(sock, FIONBIO, &on);
    return {AcceptStatus::Accepted, static_cast<SocketHandle>(sock)};
  }
  switch (::WSAGetLastError()) {
    case WSAEWOULDBLOCK: return {AcceptStatus::NoneWaiting, kInvalidSocket};
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAEINTR: return {AcceptStatus::Vanished, kInvalidSocket};
    case WSAEMFILE:
    case WSAENOBUFS: return {AcceptStatus::OutOfResources, kInvalidSocket};
    default: return {AcceptStatus::Failed, kInvalidSocket};
  }
}

}  // namespace net
