// One thread that waits on every listening socket of a simulator (two per terminal, thousands in a fleet)
// and hands each accepted connection to a short-lived thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket_layer.h"
#include "stop_signal.h"

namespace sim {

class Acceptor {
 public:
  // Serves one accepted connection on its own thread; must close the socket.
  using Handler = std::function<void(net::SocketHandle)>;

  explicit Acceptor(const StopSignal& stop) : stop_(stop) {}
  ~Acceptor() { Stop(); }
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

  // addr in network byte order; port 0 picks a free one. Returns the entry's index. Only before Start.
  std::size_t Add(std::uint32_t addr, std::uint16_t port, bool listening, Handler handler);

  // Binds every entry (so each has its port, also one that does not listen yet), closes those that should
  // not listen and starts the thread. False, with everything closed and error set, when a bind failed.
  bool Start(std::string& error);

  // Opens or closes an entry's listener on its port; once started, returns after the acceptor thread has
  // done it (at most about a second). False when the listener could not be opened again.
  bool SetListening(std::size_t entry, bool listening);

  std::uint16_t Port(std::size_t entry) const;

  // Ends the acceptor thread and joins every connection thread; the stop signal must be raised first so
  // that the connections end. Closes every listener.
  void Stop();

 private:
  struct Entry {
    std::uint32_t addr = 0;
    std::uint16_t port = 0;
    bool wanted = true;
    net::SocketHandle listener = net::kInvalidSocket;
    Handler handler;
  };
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void Run();
  void ApplyWantedListeners();
  void AcceptFrom(std::size_t entry);
  void Launch(const Handler& handler, net::SocketHandle sock);
  void Reap(bool all);
  bool OpenListener(Entry& entry);

  const StopSignal& stop_;
  mutable std::mutex mutex_;
  std::condition_variable applied_;
  std::vector<Entry> entries_;      // guarded by mutex_ (the listeners are touched only by the acceptor thread once started)
  std::uint64_t requested_ = 0;     // listener changes asked for
  std::uint64_t done_ = 0;          // listener changes the thread has made
  bool listenFailed_ = false;       // the last change could not open a listener
  bool running_ = false;
  std::thread thread_;
  std::list<Worker> workers_;       // touched by the acceptor thread, then by Stop after it ended
};

}  // namespace sim
