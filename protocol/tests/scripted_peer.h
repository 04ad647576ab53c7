// A one-connection loopback peer whose every move the test scripts: for the far-end behaviour
// that a simulated terminal does not offer (exact replies, resets, receive sizes).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/socket_layer.h"
#include "test_support.h"

namespace test {

// The accepted connection, as the script sees it.
class PeerConnection {
 public:
  explicit PeerConnection(net::SocketHandle sock) : sock_(sock) {}

  // Reads until count bytes arrived, the client closed, or a single wait ran out.
  std::vector<std::uint8_t> Read(std::size_t count, int waitMs);
  bool Write(const std::vector<std::uint8_t>& bytes);
  // Closes the connection gracefully now, before the client does.
  void Close();
  // Resets the connection instead of closing it gracefully.
  void Reset();
  // Waits (bounded) until the test says its connect has returned: a reset sent earlier would make the
  // client's connect itself fail.
  void AwaitClientConnected() { clientConnected_->WaitFor(5000); }
  // Reads (and keeps) whatever still comes until the client ends the connection.
  bool WaitForClientClose(int timeoutMs);

  const std::vector<std::uint8_t>& Received() const { return received_; }
  const std::vector<std::size_t>& ReceiveSizes() const { return receiveSizes_; }
  bool ClientClosed() const { return clientClosed_; }
  net::SocketHandle Socket() const { return sock_; }

 private:
  net::SocketHandle sock_;
  std::vector<std::uint8_t> received_;
  std::vector<std::size_t> receiveSizes_;
  bool clientClosed_ = false;
  bool ended_ = false;
  Signal* clientConnected_ = nullptr;  // the script closed or reset the connection itself
  friend class ScriptedPeer;
};

class ScriptedPeer {
 public:
  using Script = std::function<void(PeerConnection&)>;

  // Listens on host:0 and serves the first connection on its own thread with the script; after the
  // script it waits (bounded) for the client to close, then closes its side.
  explicit ScriptedPeer(Script script, std::uint32_t host = net::MakeIPv4(127, 0, 0, 1), int acceptTimeoutMs = 10000);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // The test's connect has returned; see PeerConnection::AwaitClientConnected.
  void ClientConnected() { clientConnected_.Raise(); }

  bool Listening() const { return listener_ != net::kInvalidSocket; }
  std::uint16_t Port() const { return port_; }

  // Joins the serving thread. The getters below are valid afterwards.
  void Finish();
  bool Accepted() const { return accepted_; }
  const std::vector<std::uint8_t>& Received() const { return connection_.received_; }
  const std::vector<std::size_t>& ReceiveSizes() const { return connection_.receiveSizes_; }
  // The client ended the connection (closed or reset) after the script had run.
  bool ClientClosed() const { return connection_.clientClosed_; }

 private:
  void Serve(Script script, int acceptTimeoutMs);

  net::SocketHandle listener_ = net::kInvalidSocket;
  std::uint16_t port_ = 0;
  PeerConnection connection_{net::kInvalidSocket};
  bool accepted_ = false;
  Signal clientConnected_;
  std::thread thread_;
};

// How long a peer waits for the client to close before it gives up.
inline constexpr int kPeerCloseWaitMs = 8000;

}  // namespace test
