// Linux implementation of the serving loop's wait: level-triggered epoll, so a socket stays reported until served.
#include "socket_poller.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {
namespace {

// Waits on many sockets through one epoll instance and takes connections from a listener without
// blocking. Watch leaves the caller's token with the kernel and WaitReady hands it back, so no
// socket table is kept here. The event buffer belongs to the poller and is overwritten by each
// wait, so two threads must not wait on one poller at once. A wait reports at most 1024 sockets;
// others that are ready remain for the next one.
constexpr int kEventsPerWait = 1024;

// No interest gives an empty mask, yet epoll still reports errors and hang-ups for such a socket.
std::uint32_t EpollEvents(std::uint8_t interest) {
  std::uint32_t events = 0;
  if ((interest & kReadable) != 0) events |= EPOLLIN;
  if ((interest & kWritable) != 0) events |= EPOLLOUT;
  return events;
}

}  // namespace

struct SocketPoller::Impl {
  int epoll = -1;
  std::vector<epoll_event> events = std::vector<epoll_event>(kEventsPerWait);
};

// A failed creation leaves a negative handle, which Valid reports and the destructor skips.
SocketPoller::SocketPoller() : impl_(std::make_unique<Impl>()) { impl_->epoll = ::epoll_create1(EPOLL_CLOEXEC); }

SocketPoller::~SocketPoller() {
  if (impl_->epoll >= 0) ::close(impl_->epoll);
}

bool SocketPoller::Valid() const { return impl_->epoll >= 0; }

bool SocketPoller::Watch(SocketHandle sock, std::uint64_t token, std::uint8_t interest) {
  epoll_event event{};
  event.events = EpollEvents(interest);
  event.data.u64 = token;
  // Modifying comes first, as adding a registered socket fails with EEXIST. ENOENT means it is not
  // registered yet, and only then is it added.
  if (::epoll_ctl(impl_->epoll, EPOLL_CTL_MOD, sock, &event) == 0) return true;
  return errno == ENOENT && ::epoll_ctl(impl_->epoll, EPOLL_CTL_ADD, sock, &event) == 0;
}

void SocketPoller::Forget(SocketHandle sock) { ::epoll_ctl(impl_->epoll, EPOLL_CTL_DEL, sock, nullptr); }

Wait SocketPoller::WaitReady(std::int32_t timeoutMs, std::vector<Readiness>& ready) {
  ready.clear();
  int count;
  do {
    // A negative timeout becomes 0, since epoll_wait would take -1 as waiting without end.
    count = ::epoll_wait(impl_->epoll, impl_->events.data(), kEventsPerWait, timeoutMs < 0 ? 0 : timeoutMs);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return Wait::Failed;
  if (count == 0) return Wait::TimedOut;
  for (int i = 0; i < count; ++i) {
    const epoll_event& event = impl_->events[static_cast<std::size_t>(i)];
    Readiness entry;
    entry.token = event.data.u64;
    if ((event.events & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0) entry.events |= kReadable;
    if ((event.events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) entry.events |= kWritable;
    ready.push_back(entry);
  }
  return Wait::Ready;
}

Accepted AcceptWaiting(SocketHandle listener) {
  int sock;
  do {
    sock = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  } while (sock < 0 && errno == EINTR);
  if (sock >= 0) return {AcceptStatus::Accepted, sock};
  switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have the same value, a second case label would not compile.
    case EWOULDBLOCK:
#endif
      return {AcceptStatus::NoneWaiting, kInvalidSocket};
    case ECONNABORTED:
    case EPROTO:
      return {AcceptStatus::Vanished, kInvalidSocket};
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return {AcceptStatus::OutOfResources, kInvalidSocket};
    default:
      return {AcceptStatus::Failed, kInvalidSocket};
  }
}

}  // namespace net
