// The connection record of one exchange and its three transfer primitives, shared by both terminal ports.
#pragma once

#include <cstdint>

#include "platform/socket_layer.h"

namespace protocol {

// One connection for one exchange. The socket is closed when the link goes out of scope, so every
// path of an operation releases it.
struct TcpLink {
  net::SocketHandle sock = net::kInvalidSocket;
  std::int32_t nonBlocking = 1;  // 1: connect bounded by timeoutMs; 0: blocking connect
  std::int32_t timeoutMs = 3000; // bounds the connect (non-blocking only) and each single wait

  TcpLink(std::int32_t nonBlockingMode, std::int32_t timeout) : nonBlocking(nonBlockingMode), timeoutMs(timeout) {}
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
// connection was established within timeoutMs (non-blocking) or by the blocking connect.
bool ConnectWithTimeout(TcpLink& link, std::uint32_t addr, std::uint16_t port);

// Each returns count when every byte moved (0 for a count of 0 or less), else a TransferCode.
std::int32_t SendAll(const TcpLink& link, const void* data, std::int32_t count);
std::int32_t RecvAll(const TcpLink& link, void* buffer, std::int32_t count);

}  // namespace protocol
