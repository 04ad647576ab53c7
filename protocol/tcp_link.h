// The connection record of one exchange and its three transfer primitives, shared by both terminal ports.
#pragma once

#include <cstdint>

#include "exchange_bound.h"
#include "platform/socket_layer.h"
#include "terminal_wait.h"

namespace protocol {

enum class ConnectMode {
  Bounded,   // the socket is non-blocking: the connect and each wait end after the link's timeoutMs
  Blocking,  // the system's own connect and waits (the door-open message); only a total bound limits them
};

// One connection for one exchange. The socket is closed when the link goes out of scope, so every
// path of an operation releases it.
struct TcpLink {
  net::SocketHandle sock = net::kInvalidSocket;
  ConnectMode mode = ConnectMode::Bounded;
  std::int32_t timeoutMs = kTerminalWaitMs;  // bounds the connect (Bounded only) and each single wait
  ExchangeBound bound;                        // the exchange's total bound, if it has one
  bool localFailure = false;                  // the connect failed on this computer: no socket to be had

  TcpLink(ConnectMode connectMode, std::int32_t timeout, ExchangeBound total = {})
      : mode(connectMode), timeoutMs(timeout), bound(total) {}
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;
  ~TcpLink() { Close(); }

  void Close() {
    net::Close(sock);
    sock = net::kInvalidSocket;
  }
};

// Transfer codes of SendAll and RecvAll; a full transfer returns the count instead.
enum TransferCode : std::int32_t {
  kTransferTimedOut = -1,    // a wait ran out
  kTransferWaitFailed = -2,  // the wait itself failed
  kTransferIoFailed = -3,    // send or recv failed with an error other than "would block"
  kTransferClosed = -4,      // send or recv moved 0 bytes (the peer closed the connection)
};

// addr in network byte order (ToNetworkOrder of the parsed text), port in host order. True only when the
// connection was established within timeoutMs (non-blocking) or by the blocking connect, and within the
// link's bound. A failure on this computer also sets link.localFailure.
bool ConnectWithTimeout(TcpLink& link, std::uint32_t addr, std::uint16_t port);

// Each returns count when every byte moved (0 for a count of 0 or less), else a TransferCode.
std::int32_t SendAll(const TcpLink& link, const void* data, std::int32_t count);
std::int32_t RecvAll(const TcpLink& link, void* buffer, std::int32_t count);

}  // namespace protocol
