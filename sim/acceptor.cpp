// The accept loop: one multi-socket wait, accepted sockets handed to threads that are reaped as they finish.
#include "acceptor.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "connection_io.h"

namespace sim {
namespace {

// Runs one thread that waits on the open listeners, accepts from the readable ones and gives each
// connection a thread of its own. Entries are added first, then Start binds them and launches Run.
// Later listener changes are only requested by other threads: SetListening takes a ticket and
// sleeps until Run has applied it. Stop joins the acceptor thread before the connection threads,
// because both use the worker list without a lock.
constexpr int kBacklog = 64;
constexpr int kMaxAcceptsPerWake = 32;
constexpr int kListenerChangeWaitMs = 2000;

}  // namespace

std::size_t Acceptor::Add(std::uint32_t addr, std::uint16_t port, bool listening, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry entry;
  entry.addr = addr;
  entry.port = port;
  entry.wanted = listening;
  entry.handler = std::move(handler);
  entries_.push_back(std::move(entry));
  return entries_.size() - 1;
}

bool Acceptor::OpenListener(Entry& entry) {
  entry.listener = net::Listen(entry.addr, entry.port, kBacklog);
  if (entry.listener == net::kInvalidSocket) return false;
  // Non-blocking, so an accept after a connection vanished again cannot hang the thread.
  net::SetNonBlocking(entry.listener);
  // Stores the port really bound, so an entry added with port 0 comes back on the same number when
  // its listener is closed and reopened. Callers hold mutex_.
  entry.port = net::LocalPort(entry.listener);
  return true;
}

bool Acceptor::Start(std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return true;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    const std::uint16_t asked = entry.port;
    if (!OpenListener(entry)) {
      const std::uint32_t a = entry.addr;  // network order: the first byte in memory is the first group
      const auto* b = reinterpret_cast<const std::uint8_t*>(&a);
      char text[96];
      std::snprintf(text, sizeof text, "cannot listen on %u.%u.%u.%u port %u", unsigned{b[0]}, unsigned{b[1]},
                    unsigned{b[2]}, unsigned{b[3]}, unsigned{asked});
      error = text;
      for (Entry& opened : entries_) {
        net::Close(opened.listener);
        opened.listener = net::kInvalidSocket;
      }
      return false;
    }
  }
  // Closed only after every bind has succeeded: a port released earlier could be handed to a later
  // entry that asked for port 0.
  for (Entry& entry : entries_) {
    if (!entry.wanted) {
      net::Close(entry.listener);
      entry.listener = net::kInvalidSocket;
    }
  }
  running_ = true;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    running_ = false;
    error = "cannot start the accepting thread";
    for (Entry& entry : entries_) {
      net::Close(entry.listener);
      entry.listener = net::kInvalidSocket;
    }
    return false;
  }
  return true;
}

bool Acceptor::SetListening(std::size_t entry, bool listening) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (entry >= entries_.size()) return false;
  entries_[entry].wanted = listening;
  // Before Start only the wish is recorded; Start acts on it.
  if (!running_) return true;
  // One pass can serve several callers: with tickets 1 and 2 pending, it sets done_ to 2 and both
  // wake. The wait releases mutex_, which the acceptor thread needs to make the change.
  const std::uint64_t ticket = ++requested_;
  applied_.wait_for(lock, std::chrono::milliseconds(kListenerChangeWaitMs),
                    [this, ticket] { return done_ >= ticket || !running_; });
  return done_ >= ticket && !listenFailed_;
}

std::uint16_t Acceptor::Port(std::size_t entry) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unknown index gives 0, as does an entry added with port 0 that has not been bound yet.
  return entry < entries_.size() ? entries_[entry].port : 0;
}

void Acceptor::ApplyWantedListeners() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (done_ == requested_) return;
  listenFailed_ = false;
  for (Entry& entry : entries_) {
    const bool open = entry.listener != net::kInvalidSocket;
    if (entry.wanted && !open) {
      if (!OpenListener(entry)) listenFailed_ = true;
    } else if (!entry.wanted && open) {
      net::Close(entry.listener);
      entry.listener = net::kInvalidSocket;
    }
  }
  // requested_ cannot move while the lock is held, so this covers exactly the requests whose
  // wishes the loop above has seen.
  done_ = requested_;
  applied_.notify_all();
}

void Acceptor::Run() {
  std::vector<net::SocketHandle> sockets;
  std::vector<std::size_t> owners;
  std::vector<std::uint8_t> readable;
  while (!stop_.Raised()) {
    ApplyWantedListeners();
    sockets.clear();
    owners.clear();
    {
      // The sockets are copied so that the wait below runs without the lock. owners maps back to
      // entries: with entries 0 and 2 open it holds {0, 2}, and readable[1] belongs to entry 2.
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].listener == net::kInvalidSocket) continue;
        sockets.push_back(entries_[i].listener);
        owners.push_back(i);
      }
    }
    if (sockets.empty()) {
      // With nothing to wait on, the pause keeps the loop from spinning and still lets it notice a
      // reopened listener.
      stop_.Pause(kWaitSliceMs);
    } else {
      readable.assign(sockets.size(), 0);
      const net::Wait wait = net::WaitAnyReadable(sockets.data(), readable.data(), sockets.size(), kWaitSliceMs);
      if (wait == net::Wait::Ready) {
        for (std::size_t i = 0; i < sockets.size(); ++i) {
          if (readable[i] != 0) AcceptFrom(owners[i]);
        }
      } else if (wait == net::Wait::Failed) {
        stop_.Pause(kWaitSliceMs);  // no busy loop on a wait that keeps failing
      }
    }
    Reap(false);
  }
}

void Acceptor::AcceptFrom(std::size_t index) {
  // Only this thread opens and closes listeners once started, so the entry's socket stays valid here.
  net::SocketHandle listener;
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listener = entries_[index].listener;
    handler = entries_[index].handler;
  }
  // The cap keeps one busy listener from holding up the others; connections left in its queue make
  // it readable again on the next pass.
  for (int i = 0; i < kMaxAcceptsPerWake; ++i) {
    const net::SocketHandle sock = net::Accept(listener, 0);
    if (sock == net::kInvalidSocket) return;
    Launch(handler, sock);
  }
}

void Acceptor::Launch(const Handler& handler, net::SocketHandle sock) {
  // Shared between the thread and its Worker, so the flag lives as long as either still needs it.
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([handler, sock, done] {
      // An exception leaving a thread's function would terminate the whole process.
      try {
        handler(sock);
      } catch (...) {
        // The handler's guard has closed the socket; a failed allocation ends only this connection.
        std::fputs("halvane-sim: a connection ended on an unexpected error\n", stderr);
      }
      // Set last, on the error path too, so a join after seeing it hardly waits.
      done->store(true);
    });
    workers_.push_back(Worker{std::move(thread), std::move(done)});
  } catch (...) {
    net::Close(sock);
  }
}

void Acceptor::Reap(bool all) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    // With all set, the join blocks until that connection's handler returns; otherwise only
    // finished threads are joined.
    if (all || it->done->load()) {
      if (it->thread.joinable()) it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void Acceptor::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Never started, or already stopped: there is no thread to join, so a repeated Stop, such as
    // the destructor's, ends here.
    if (!running_ && !thread_.joinable()) {
      for (Entry& entry : entries_) {
        net::Close(entry.listener);
        entry.listener = net::kInvalidSocket;
      }
      return;
    }
    running_ = false;
  }
  // Wakes SetListening callers, whose wait also ends when running_ is false, instead of leaving
  // them to time out.
  applied_.notify_all();
  // Joined without the lock, since Run takes mutex_ on each pass and would otherwise never finish.
  if (thread_.joinable()) thread_.join();
  Reap(true);
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    net::Close(entry.listener);
    entry.listener = net::kInvalidSocket;
  }
}

}  // namespace sim
