// The scripted loopback peer.
#include "scripted_peer.h"

#include <chrono>

namespace test {

// Serves one scripted connection on a background thread: the constructor listens and starts Serve,
// which accepts a client, runs the script and, unless the script ended the connection, drains it
// until the client closes or time runs out. Received bytes and receive sizes gather without a
// lock, so the test reads them after Finish has joined the thread.
std::vector<std::uint8_t> PeerConnection::Read(std::size_t count, int waitMs) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  while (bytes.size() < count) {
    // The limit applies to each wait, so a slow sender can stretch the whole read beyond waitMs.
    if (net::WaitReadable(sock_, waitMs) != net::Wait::Ready) break;
    const std::size_t missing = count - bytes.size();
    // Capping at what is missing leaves later bytes for the next Read: for 70000, the first ask is
    // 65536, and 4464 remain if it is filled.
    const auto ask = static_cast<std::int32_t>(missing < sizeof buffer ? missing : sizeof buffer);
    const net::IoResult result = net::Recv(sock_, buffer, ask);
    if (result.status == net::IoStatus::WouldBlock) continue;
    // An orderly end and a receive error both count as the client closing.
    if (result.status != net::IoStatus::Moved) {
      clientClosed_ = true;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + result.bytes);
    receiveSizes_.push_back(static_cast<std::size_t>(result.bytes));
  }
  received_.insert(received_.end(), bytes.begin(), bytes.end());
  return bytes;
}

bool PeerConnection::Write(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (net::WaitWritable(sock_, 5000) != net::Wait::Ready) return false;
    const net::IoResult result =
        net::Send(sock_, bytes.data() + done, static_cast<std::int32_t>(bytes.size() - done));
    if (result.status == net::IoStatus::WouldBlock) continue;
    if (result.status != net::IoStatus::Moved) return false;
    done += static_cast<std::size_t>(result.bytes);
  }
  return true;
}

void PeerConnection::Close() {
  net::Close(sock_);
  sock_ = net::kInvalidSocket;
  ended_ = true;
}

void PeerConnection::Reset() {
  // Must precede Close, which gives up the handle.
  net::SetAbortiveClose(sock_);
  Close();
}

bool PeerConnection::WaitForClientClose(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!clientClosed_ && std::chrono::steady_clock::now() < deadline) {
    // Short waits let the loop recheck its deadline while the client is silent.
    Read(65536, 100);
  }
  return clientClosed_;
}

ScriptedPeer::ScriptedPeer(Script script, std::uint32_t host, int acceptTimeoutMs) {
  listener_ = net::Listen(host, 0, 4);
  if (listener_ == net::kInvalidSocket) return;
  port_ = net::LocalPort(listener_);
  // Set before the thread starts, because the script may call AwaitClientConnected at once.
  connection_.clientConnected_ = &clientConnected_;
  thread_ = std::thread([this, script = std::move(script), acceptTimeoutMs] { Serve(script, acceptTimeoutMs); });
}

ScriptedPeer::~ScriptedPeer() {
  // Join first: Serve may still be accepting on the listener.
  Finish();
  net::Close(listener_);
}

void ScriptedPeer::Finish() {
  if (thread_.joinable()) thread_.join();
}

void ScriptedPeer::Serve(Script script, int acceptTimeoutMs) {
  const net::SocketHandle sock = net::Accept(listener_, acceptTimeoutMs);
  if (sock == net::kInvalidSocket) return;
  accepted_ = true;
  connection_.sock_ = sock;
  script(connection_);
  // After Close or Reset the handle is already gone, so neither draining nor a second close may
  // follow.
  if (!connection_.ended_) {
    connection_.WaitForClientClose(kPeerCloseWaitMs);
    net::Close(connection_.sock_);
  }
  connection_.sock_ = net::kInvalidSocket;
}

}  // namespace test
