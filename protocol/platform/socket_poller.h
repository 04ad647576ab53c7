// One wait over many sockets for a serving loop (epoll on Linux, select over a set sized to fit on Windows),
// and accepting without blocking, with the failures a server must tell apart.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "socket_layer.h"

namespace net {

// What a registered socket is waited for; a socket may stay registered with no interest at all.
enum Interest : std::uint8_t { kNoInterest = 0, kReadable = 1, kWritable = 2 };

struct Readiness {
  std::uint64_t token = 0;  // as given to Watch
  // kReadable and/or kWritable. An error or a hang-up reports as both wanted events, so that the owner's
  // next receive or send sees it.
  std::uint8_t events = 0;
};

class SocketPoller {
 public:
  SocketPoller();
  ~SocketPoller();
  SocketPoller(const SocketPoller&) = delete;
  SocketPoller& operator=(const SocketPoller&) = delete;

  bool Valid() const;  // false when the platform's wait could not be set up
  // Registers sock, or changes its interest; token comes back with each of its readiness reports.
  bool Watch(SocketHandle sock, std::uint64_t token, std::uint8_t interest);
  // Before the socket is closed.
  void Forget(SocketHandle sock);
  // Waits at most timeoutMs until a registered socket is ready; fills ready (cleared first).
  Wait WaitReady(std::int32_t timeoutMs, std::vector<Readiness>& ready);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

enum class AcceptStatus {
  Accepted,        // sock is the new connection, non-blocking
  NoneWaiting,     // nothing to accept now
  Vanished,        // the connection went away before it was taken; the next one may be there
  OutOfResources,  // no file handle or buffer left (EMFILE, ENFILE, ENOBUFS): try again later, not at once
  Failed,          // anything else
};

struct Accepted {
  AcceptStatus status = AcceptStatus::Failed;
  SocketHandle sock = kInvalidSocket;
};

// Takes one waiting connection from a non-blocking listener without waiting.
Accepted AcceptWaiting(SocketHandle listener);

}  // namespace net
