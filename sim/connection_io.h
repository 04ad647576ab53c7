// Bounded, stop-aware reading and sending on one accepted connection of the simulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/socket_layer.h"
#include "stop_signal.h"

namespace sim {

// Longest single wait before a serving thread looks at the stop signal again; bounds how long Stop takes.
inline constexpr int kWaitSliceMs = 50;

enum class ReadEnd { Done, PeerClosed, Failed, Stopped, IdleTimeout };

struct ReadOutcome {
  ReadEnd end = ReadEnd::Done;
  std::uint64_t bytes = 0;  // bytes received before the end
};

// Reads exactly count bytes. idleMs bounds the wait for each next byte; 0 or less waits until stop.
ReadOutcome ReadExactly(net::SocketHandle sock, std::uint8_t* buffer, std::size_t count, const StopSignal& stop,
                        int idleMs);

// Reads count bytes with receive calls as large as chunk, handing every piece to consume as it arrives.
using ChunkConsumer = std::function<void(const std::uint8_t* bytes, std::size_t count)>;
ReadOutcome ReadStream(net::SocketHandle sock, std::uint64_t count, std::vector<std::uint8_t>& chunk,
                       const ChunkConsumer& consume, const StopSignal& stop, int idleMs);

enum class SendEnd { Done, Failed, Stopped, Stalled };

struct SendOutcome {
  SendEnd end = SendEnd::Done;
  std::size_t bytes = 0;  // bytes that went out
};

// Sends all count bytes; Stalled when the client took nothing for idleMs (0 or less: wait until stop).
SendOutcome SendBytes(net::SocketHandle sock, const std::uint8_t* data, std::size_t count, const StopSignal& stop,
                      int idleMs);

// Keeps the connection open until the client closes it, limitMs pass (0 or less: no limit) or the sim
// stops; whatever arrives meanwhile is read and dropped. Waiting for the client's close before closing
// keeps the simulator's ports free of TIME_WAIT connections.
void HoldUntilClientCloses(net::SocketHandle sock, const StopSignal& stop, int limitMs);

// Keeps the connection open without reading a byte until the client is seen to close it or the sim stops.
void HoldWithoutReading(net::SocketHandle sock, const StopSignal& stop);

// "peer closed", "receive failed" … for the error text of an exchange.
std::string DescribeReadEnd(ReadEnd end);

// What is left when a connection's request has been served: record the exchange (no reply went out), just
// close (the reply is recorded and was cut short), or first wait for the client's close (the reply is
// recorded and went out whole; the client closes first, so the simulator's ports keep no TIME_WAIT).
enum class AfterServing { Record, Close, AwaitClientClose };
inline constexpr int kAwaitClientCloseMs = 1000;

// Closes the socket when the connection's handler leaves, on every path.
class SocketGuard {
 public:
  explicit SocketGuard(net::SocketHandle sock) : sock_(sock) {}
  ~SocketGuard() { net::Close(sock_); }
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;

 private:
  net::SocketHandle sock_;
};

}  // namespace sim
