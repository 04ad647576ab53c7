// The raw test client and the hand-built wire bytes of the simulator's tests.
#include "raw_client.h"

#include <algorithm>
#include <chrono>

namespace simtest {

// Moves raw bytes over one non-blocking socket and builds the wire data that tests send and
// compare. Connect must succeed before Send, Receive or SeesClose, which wait for readiness first
// and try again when the socket would block. Send and Receive apply the timeout to each wait, so a
// slow peer can stretch the total, whereas SeesClose keeps one deadline. Of the free functions,
// Le32 and Utf16Le fix the byte order and Join assembles their output into headers and frames.
bool RawClient::Connect(std::uint16_t port, const std::string& host, int timeoutMs) {
  Close();
  net::Startup();
  sock_ = net::OpenStream();
  if (sock_ == net::kInvalidSocket || !net::SetNonBlocking(sock_)) return false;
  const net::Progress progress = net::StartConnect(sock_, net::ParseIPv4(host.c_str()), port);
  if (progress == net::Progress::Failed) return false;
  // A socket also turns writable when the connection attempt fails, so writability alone does not
  // prove a connection.
  if (progress == net::Progress::InProgress &&
      (net::WaitWritable(sock_, timeoutMs) != net::Wait::Ready || !net::ConnectEstablished(sock_))) {
    return false;
  }
  return true;
}

bool RawClient::Send(const Bytes& bytes, int timeoutMs) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (net::WaitWritable(sock_, timeoutMs) != net::Wait::Ready) return false;
    // The 1 MiB cap keeps the size within int32_t; a 5 MiB upload therefore takes at least five
    // calls, more when the socket accepts only part of a piece.
    const std::size_t piece = std::min<std::size_t>(bytes.size() - sent, 1u << 20);
    const net::IoResult result = net::Send(sock_, bytes.data() + sent, static_cast<std::int32_t>(piece));
    if (result.status == net::IoStatus::WouldBlock) continue;
    if (result.status != net::IoStatus::Moved) return false;
    sent += static_cast<std::size_t>(result.bytes);
  }
  return true;
}

Bytes RawClient::Receive(std::size_t count, int timeoutMs) {
  Bytes got;
  std::uint8_t buffer[4096];
  while (got.size() < count) {
    if (net::WaitReadable(sock_, timeoutMs) != net::Wait::Ready) break;
    // Asks for no more than is still due, so later bytes stay in the socket for the next call:
    // with count 5000, one read takes at most 4096 bytes.
    const std::size_t want = std::min(count - got.size(), sizeof buffer);
    const net::IoResult result = net::Recv(sock_, buffer, static_cast<std::int32_t>(want));
    if (result.status == net::IoStatus::WouldBlock) continue;
    if (result.status != net::IoStatus::Moved) break;
    got.insert(got.end(), buffer, buffer + result.bytes);
  }
  return got;
}

bool RawClient::SeesClose(int timeoutMs, Bytes* extra) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::uint8_t buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (net::WaitReadable(sock_, static_cast<std::int32_t>(left.count())) != net::Wait::Ready) return false;
    const net::IoResult result = net::Recv(sock_, buffer, static_cast<std::int32_t>(sizeof buffer));
    if (result.status == net::IoStatus::Closed || result.status == net::IoStatus::Failed) return true;
    if (result.status == net::IoStatus::Moved && extra != nullptr) extra->insert(extra->end(), buffer, buffer + result.bytes);
  }
}

void RawClient::Close() {
  net::Close(sock_);
  // The destructor calls Close again; without this reset it would pass on an old handle value that
  // the system may have given to another socket.
  sock_ = net::kInvalidSocket;
}

Bytes Le32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 24)};
}

Bytes Utf16Le(std::u16string_view text, bool withTerminator) {
  Bytes bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  if (withTerminator) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

Bytes CommandHeader(std::uint32_t command, std::uint32_t payloadLength, std::u16string_view typeCode) {
  Bytes header = Utf16Le(typeCode, true);
  // Pads the type code with zeros to 64 bytes, which puts the command at offset 64 and the length
  // at 68; a longer code would be cut here.
  header.resize(64, 0);
  return Join({header, Le32(command), Le32(payloadLength)});
}

Bytes Frame(std::u16string_view text) {
  return Join({Le32(0xABCD1234u), Le32(static_cast<std::uint32_t>(8 + 2 * text.size())), Utf16Le(text)});
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

Bytes Pattern(std::size_t count, std::uint32_t seed) {
  Bytes bytes(count);
  std::uint32_t state = seed;
  for (std::uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of this recurrence repeat quickly: multiplier and
    // increment are both odd, so the lowest bit merely alternates.
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

std::u16string AddCardText(std::u16string_view escapedCard) {
  return u"<msg><type>1201</type><addcard><c><t>2</t><i>" + std::u16string(escapedCard) +
         u"</i><r>0101</r><d></d></c></addcard></msg>";
}

std::u16string DeleteCardText(std::u16string_view escapedCard) {
  return u"<msg><type>1203</type><delcard><i>" + std::u16string(escapedCard) + u"</i></delcard></msg></msg>";
}

std::u16string CardReplyText(const Bytes& reply) {
  std::u16string text;
  // Requiring i + 1 to lie inside the reply leaves out an odd last byte, and a reply under 10
  // bytes gives an empty text.
  for (std::size_t i = 8; i + 1 < reply.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(reply[i] | (reply[i + 1] << 8));
    if (unit == u'\0') break;
    text += unit;
  }
  return text;
}

}  // namespace simtest
