// One thread, one wait over all sockets, timers in an ordered set; every call into a connection is guarded so
// that an escaped error ends that connection (with its exchange recorded) and nothing else.
#include "event_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <system_error>

using protocol::Expected;
using protocol::Failure;

namespace sim {
namespace {

constexpr int kBacklog = 128;
// Bounds one listener's turn, so a burst of new clients cannot keep the open connections waiting.
constexpr int kMaxAcceptsPerReport = 64;
constexpr int kListenerChangeWaitMs = 2000;
constexpr std::size_t kScratchBytes = 256u * 1024u;
// Listener tokens have the top bit set; connection tokens are their ids.
constexpr std::uint64_t kListenerToken = 1ull << 63;

// Network order already has the most significant byte first in memory, so reading the bytes in
// place prints the address correctly on any host byte order.
std::string DescribeAddress(std::uint32_t networkOrder, std::uint16_t port) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&networkOrder);
  char text[96];
  std::snprintf(text, sizeof text, "cannot listen on %u.%u.%u.%u port %u", unsigned{b[0]}, unsigned{b[1]},
                unsigned{b[2]}, unsigned{b[3]}, unsigned{port});
  return text;
}

}  // namespace

// A cap of 0 would keep the listeners paused for good, hence at least 1. The scratch buffer is
// shared by all connections, which works because they are served one at a time on the loop thread.
EventLoop::EventLoop(std::size_t maxConnections)
    : maxConnections_(std::max<std::size_t>(1, maxConnections)), scratch_(kScratchBytes) {}

EventLoop::~EventLoop() { Stop(); }

// Only records the listener; Start opens the socket. Entries are never removed, so the returned
// index stays valid.
std::size_t EventLoop::AddListener(std::uint32_t addr, std::uint16_t port, int portGroup, bool listening,
                                   Factory factory) {
  std::lock_guard<std::mutex> lock(mutex_);
  Listener listener;
  listener.addr = addr;
  listener.port = port;
  listener.portGroup = portGroup;
  listener.wanted = listening;
  listener.factory = std::move(factory);
  listeners_.push_back(std::move(listener));
  return listeners_.size() - 1;
}

bool EventLoop::OpenListener(Listener& listener) {
  listener.sock = net::Listen(listener.addr, listener.port, kBacklog);
  if (listener.sock == net::kInvalidSocket) return false;
  net::SetNonBlocking(listener.sock);
  // The port really bound is written back, so a listener that asked for 0 gets the same port again
  // when it is reopened later.
  listener.port = net::LocalPort(listener.sock);
  listener.watched = false;
  return true;
}

void EventLoop::CloseListeners() {
  for (Listener& listener : listeners_) {
    if (listener.sock == net::kInvalidSocket) continue;
    // The poller has to let go of the socket while the handle is still open.
    if (listener.watched) poller_.Forget(listener.sock);
    net::Close(listener.sock);
    listener.sock = net::kInvalidSocket;
    listener.watched = false;
  }
}

Expected<void> EventLoop::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return {};
  if (!poller_.Valid()) return Failure{"cannot set up the wait for connections"};
  std::map<int, std::uint16_t> groupPorts;
  for (Listener& listener : listeners_) {
    if (listener.port == 0) {
      // The first listener of a group settles the port: if it asked for 0 and got 50123, a later
      // one of that group with port 0 asks for 50123 on its own address.
      const auto found = groupPorts.find(listener.portGroup);
      if (found != groupPorts.end()) listener.port = found->second;
    }
    const std::uint16_t asked = listener.port;
    if (!OpenListener(listener)) {
      CloseListeners();
      return Failure{DescribeAddress(listener.addr, asked)};
    }
    groupPorts.emplace(listener.portGroup, listener.port);
  }
  // Unwanted listeners are closed only after all have been bound, so each port is known and was
  // held while the others were chosen.
  for (Listener& listener : listeners_) {
    if (!listener.wanted) {
      net::Close(listener.sock);
      listener.sock = net::kInvalidSocket;
    }
  }
  // These are set before the thread exists. Its first turn blocks on mutex_ until Start returns,
  // and listenersChanged_ then makes it put the open listeners into the wait.
  stopping_ = false;
  listenersChanged_ = true;
  running_ = true;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    running_ = false;
    CloseListeners();
    return Failure{"cannot start the serving thread"};
  }
  return {};
}

bool EventLoop::SetListening(std::size_t index, bool listening) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (index >= listeners_.size()) return false;
  listeners_[index].wanted = listening;
  if (!running_) return true;
  // Each change takes a number and waits until the loop has caught up with it: with requested_ at
  // 4 the ticket is 5, and done_ reaching 5 or more releases the caller. Called on the loop
  // thread, this could only run into the time limit.
  const std::uint64_t ticket = ++requested_;
  applied_.wait_for(lock, std::chrono::milliseconds(kListenerChangeWaitMs),
                    [this, ticket] { return done_ >= ticket || !running_; });
  return done_ >= ticket && !listenFailed_;
}

std::uint16_t EventLoop::Port(std::size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index < listeners_.size() ? listeners_[index].port : 0;
}

void EventLoop::ApplyWantedListeners() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (done_ == requested_) return;
  listenFailed_ = false;
  // Compares wanted with the actual state instead of replaying requests, so several changes made
  // between two turns collapse into the last one.
  for (Listener& listener : listeners_) {
    const bool open = listener.sock != net::kInvalidSocket;
    if (listener.wanted && !open) {
      if (!OpenListener(listener)) listenFailed_ = true;
    } else if (!listener.wanted && open) {
      if (listener.watched) poller_.Forget(listener.sock);
      net::Close(listener.sock);
      listener.sock = net::kInvalidSocket;
      listener.watched = false;
    }
  }
  done_ = requested_;
  listenersChanged_ = true;  // opened ones join the wait
  applied_.notify_all();
}

// Paused listeners are taken out of the wait: their connections queue in the backlog until there is room.
void EventLoop::PauseListeners(bool paused) {
  std::lock_guard<std::mutex> lock(mutex_);
  paused_ = paused;
  listenersChanged_ = false;
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    Listener& listener = listeners_[i];
    if (listener.sock == net::kInvalidSocket) continue;
    if (!paused && !listener.watched) {
      // The index sits in the low bits below the listener bit, and Run masks that bit off to get
      // it back.
      listener.watched = poller_.Watch(listener.sock, kListenerToken | i, net::kReadable);
    } else if (paused && listener.watched) {
      poller_.Forget(listener.sock);
      listener.watched = false;
    }
  }
}

// The wait ends at the earliest of the slice, the first timer and the end of a backoff. A timer
// due in 12.3 ms gives 13, an overdue one gives 0.
int EventLoop::NextWaitMs(Clock::time_point now) const {
  Clock::time_point until = now + std::chrono::milliseconds(kLoopSliceMs);
  if (!timers_.empty()) until = std::min(until, timers_.begin()->first);
  if (backoffUntil_ > now) until = std::min(until, backoffUntil_);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
  // Round up, so a timer due in less than a millisecond is not waited for in a spin.
  return static_cast<int>(std::max<long long>(ms + (until > now + std::chrono::milliseconds(ms) ? 1 : 0), 0));
}

// Each turn applies listener changes first, then pauses or resumes accepting, waits, serves what
// is ready and last fires the timers, so a change of listeners is in force before the next wait.
void EventLoop::Run() {
  std::vector<net::Readiness> ready;
  while (!stopping_.load()) {
    ApplyWantedListeners();
    Clock::time_point now = Clock::now();
    const bool pause = connections_.size() >= maxConnections_ || now < backoffUntil_;
    if (pause != paused_ || listenersChanged_) PauseListeners(pause);
    const net::Wait wait = poller_.WaitReady(NextWaitMs(now), ready);
    now = Clock::now();
    if (wait == net::Wait::Failed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kLoopSliceMs));  // no busy loop on a failing wait
      continue;
    }
    for (const net::Readiness& entry : ready) {
      if ((entry.token & kListenerToken) != 0) {
        AcceptFrom(static_cast<std::size_t>(entry.token & ~kListenerToken), now);
      } else {
        // An earlier entry of the same batch may have ended a connection; ids are not reused, so
        // Serve finds nothing for a stale one and skips it.
        Serve(entry.token, [&](ServedConnection& c) { c.OnReady(entry.events, now, scratch_); });
      }
    }
    FireTimers(Clock::now());
  }
  // Runs on this thread too, so connections are never touched by two threads.
  EndAll();
}

void EventLoop::AcceptFrom(std::size_t index, Clock::time_point now) {
  net::SocketHandle sock;
  const Factory* factory;
  {
    // The lock covers only the lookup; accepting and making connections run without it, so callers
    // of Port or SetListening are not held up.
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= listeners_.size() || !listeners_[index].watched) return;
    sock = listeners_[index].sock;
    factory = &listeners_[index].factory;  // listeners_ does not change size once started
  }
  // The cap is tested before each accept: with three places left, at most three clients are taken
  // and the rest stay in the backlog.
  for (int i = 0; i < kMaxAcceptsPerReport && connections_.size() < maxConnections_; ++i) {
    const net::Accepted accepted = net::AcceptWaiting(sock);
    if (accepted.status == net::AcceptStatus::NoneWaiting) return;
    if (accepted.status == net::AcceptStatus::Vanished) continue;
    if (accepted.status != net::AcceptStatus::Accepted) {
      // Out of file handles (or worse): rest, so that the waiting connection does not spin the loop.
      backoffUntil_ = now + std::chrono::milliseconds(kAcceptBackoffMs);
      return;
    }
    // Ids count up from 1 and so stay clear of the top bit that marks listeners.
    const std::uint64_t id = nextId_++;
    try {
      Served served;
      served.connection = (*factory)(accepted.sock);
      connections_.emplace(id, std::move(served));
    } catch (...) {
      net::Close(accepted.sock);  // no memory for the connection: the client sees it closed
      continue;
    }
    open_ = connections_.size();
    peak_ = std::max(peak_.load(), connections_.size());
    // Going through Serve registers the connection's first interest and timer as well.
    Serve(id, [&](ServedConnection& c) { c.Begin(now); });
  }
}

// Every step on a connection has to be followed by Sync, which brings the poller and timers_ in
// line with the new state. Sync comes last because it may destroy the connection.
void EventLoop::Serve(std::uint64_t id, const std::function<void(ServedConnection&)>& step) {
  const auto found = connections_.find(id);
  if (found == connections_.end()) return;
  ServedConnection& connection = *found->second.connection;
  try {
    step(connection);
  } catch (const std::exception& error) {
    connection.OnFailure(error.what());
  } catch (...) {
    connection.OnFailure("unknown error");
  }
  Sync(id, found->second);
}

void EventLoop::Sync(std::uint64_t id, Served& served) {
  ServedConnection& connection = *served.connection;
  // A connection has at most one entry in timers_, found by its exact time and id; wake must
  // therefore always match that entry, or a stale timer would stay behind.
  if (served.wake) timers_.erase({*served.wake, id});
  served.wake.reset();
  if (connection.Done()) {
    // Has to come before the erase, which closes the socket.
    if (served.watched) poller_.Forget(connection.Socket());
    connections_.erase(id);  // the connection closes its socket
    open_ = connections_.size();
    return;
  }
  const std::uint8_t interest = connection.Interest();
  // With no interest the socket leaves the wait, and only the timer can bring the connection back.
  if (interest == net::kNoInterest) {
    if (served.watched) poller_.Forget(connection.Socket());
    served.watched = false;
  } else if (!served.watched || interest != served.interest) {
    served.watched = poller_.Watch(connection.Socket(), id, interest);
  }
  served.interest = interest;
  served.wake = connection.WakeAt();
  if (served.wake) timers_.insert({*served.wake, id});
}

void EventLoop::FireTimers(Clock::time_point now) {
  // The first entry is looked up anew each round, so a timer set by OnWake at or before now fires
  // again in this same pass; a connection must move its wake time past now, clear it or finish.
  while (!timers_.empty() && timers_.begin()->first <= now) {
    const std::uint64_t id = timers_.begin()->second;
    timers_.erase(timers_.begin());
    const auto found = connections_.find(id);
    if (found == connections_.end()) continue;
    // The entry is already gone from timers_, so Sync must not look for it again.
    found->second.wake.reset();
    Serve(id, [&](ServedConnection& c) { c.OnWake(now); });
  }
}

void EventLoop::EndAll() {
  // Does not go through Serve, because Sync would erase from the map while this loop walks it.
  for (auto& [id, served] : connections_) {
    try {
      served.connection->OnStop();
    } catch (const std::exception& error) {
      served.connection->OnFailure(error.what());
    } catch (...) {
      served.connection->OnFailure("unknown error");
    }
    if (served.watched) poller_.Forget(served.connection->Socket());
  }
  connections_.clear();
  timers_.clear();
  open_ = 0;
}

void EventLoop::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A loop that never started or was already stopped ends here, so Stop can be called again, as
    // the destructor does.
    if (!running_ && !thread_.joinable()) {
      CloseListeners();
      return;
    }
    running_ = false;
  }
  stopping_ = true;
  applied_.notify_all();
  // Joined without holding mutex_, since the loop takes that lock in its turns and the join would
  // otherwise never return. The listeners are closed only afterwards, when the loop no longer uses
  // their sockets.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  CloseListeners();
}

}  // namespace sim
