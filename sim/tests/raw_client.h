// A raw loopback client for the simulator's tests: the socket layer only, never the protocol operations,
// so the simulator is checked independently of the client code it stands in for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket_layer.h"

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

class RawClient {
 public:
  RawClient() = default;
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Non-blocking connect bounded by timeoutMs; false when refused or not established in time.
  bool Connect(std::uint16_t port, const std::string& host = "127.0.0.1", int timeoutMs = 2000);
  // Sends every byte; false when the connection failed first (a simulator that reset it).
  bool Send(const Bytes& bytes, int timeoutMs = 2000);
  // Receives until count bytes arrived, the peer closed, or timeoutMs passed without a new byte.
  Bytes Receive(std::size_t count, int timeoutMs);
  // True when the peer closed the connection within timeoutMs; bytes that arrive meanwhile go to extra.
  bool SeesClose(int timeoutMs, Bytes* extra = nullptr);
  void Close();

 private:
  net::SocketHandle sock_ = net::kInvalidSocket;
};

// The 72-byte command header, written out byte by byte.
Bytes CommandHeader(std::uint32_t command, std::uint32_t payloadLength, std::u16string_view typeCode = u"2");
Bytes Utf16Le(std::u16string_view text, bool withTerminator = false);
Bytes Le32(std::uint32_t value);
// A message-port frame: magic, 8 + 2 × units, the text.
Bytes Frame(std::u16string_view text);
Bytes Join(std::initializer_list<Bytes> parts);
Bytes Pattern(std::size_t count, std::uint32_t seed);

std::u16string AddCardText(std::u16string_view escapedCard);
std::u16string DeleteCardText(std::u16string_view escapedCard);
inline constexpr std::u16string_view kUnlockText = u"<msg><type>1101</type><unlock>8010101010101</unlock></msg>";

// The UTF-16LE text of a 104-byte card reply, from byte 8 up to the first NUL unit.
std::u16string CardReplyText(const Bytes& reply);

}  // namespace simtest
