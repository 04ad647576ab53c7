// The serving loop of a simulator: one thread waits on every listener and every connection at once, serves
// each connection as its bytes arrive and its timers fall due, keeps at most a set number of connections
// open (the listeners pause at the cap) and backs off when accepting fails for want of resources.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "expected.h"
#include "platform/socket_layer.h"
#include "platform/socket_poller.h"
#include "served_connection.h"

namespace sim {

// Longest single wait of the loop; bounds how long Stop and a listener change take to be seen.
inline constexpr int kLoopSliceMs = 50;
// How long the listeners rest after accepting failed for want of file handles or memory.
inline constexpr int kAcceptBackoffMs = 100;

class EventLoop {
 public:
  // Makes the connection that serves an accepted socket; it owns the socket from then on.
  using Factory = std::function<std::unique_ptr<ServedConnection>(net::SocketHandle sock)>;

  explicit EventLoop(std::size_t maxConnections);
  ~EventLoop();  // stops
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // addr in network byte order. Port 0: the port the first listener of the same portGroup got (a free one for
  // that first). Returns the listener's index. Only before Start.
  std::size_t AddListener(std::uint32_t addr, std::uint16_t port, int portGroup, bool listening, Factory factory);

  // Binds every listener (so each has its port, also one that does not listen yet), closes those that should not
  // listen and starts the thread. On failure (a bind failed) everything is closed again.
  protocol::Expected<void> Start();

  // Opens or closes a listener on its port; once started, returns after the loop has done it. False when the
  // listener could not be opened again.
  bool SetListening(std::size_t listener, bool listening);

  std::uint16_t Port(std::size_t listener) const;

  // Ends every connection (each records its exchange as it stands), joins the thread, closes every listener.
  void Stop();

  std::size_t OpenConnections() const { return open_.load(); }
  std::size_t PeakConnections() const { return peak_.load(); }

 private:
  struct Listener {
    std::uint32_t addr = 0;
    std::uint16_t port = 0;
    int portGroup = 0;
    bool wanted = true;
    bool watched = false;
    net::SocketHandle sock = net::kInvalidSocket;
    Factory factory;
  };
  struct Served {
    std::unique_ptr<ServedConnection> connection;
    std::uint8_t interest = net::kNoInterest;
    bool watched = false;
    std::optional<Clock::time_point> wake;
  };

  void Run();
  void ApplyWantedListeners();
  void PauseListeners(bool paused);
  void AcceptFrom(std::size_t listener, Clock::time_point now);
  void Serve(std::uint64_t id, const std::function<void(ServedConnection&)>& step);
  void Sync(std::uint64_t id, Served& served);
  void FireTimers(Clock::time_point now);
  void EndAll();
  bool OpenListener(Listener& listener);
  void CloseListeners();
  int NextWaitMs(Clock::time_point now) const;

  const std::size_t maxConnections_;
  net::SocketPoller poller_;
  std::vector<std::uint8_t> scratch_;

  mutable std::mutex mutex_;
  std::condition_variable applied_;
  std::vector<Listener> listeners_;  // guarded by mutex_; sockets touched only by the loop once started
  std::uint64_t requested_ = 0;      // listener changes asked for
  std::uint64_t done_ = 0;           // listener changes made
  bool listenFailed_ = false;
  bool running_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;

  // Loop thread only.
  std::unordered_map<std::uint64_t, Served> connections_;
  std::set<std::pair<Clock::time_point, std::uint64_t>> timers_;
  std::uint64_t nextId_ = 1;
  bool paused_ = false;
  bool listenersChanged_ = true;  // a listener opened or closed since the listeners were last watched
  Clock::time_point backoffUntil_{};
  std::atomic<std::size_t> open_{0};
  std::atomic<std::size_t> peak_{0};
};

}  // namespace sim
