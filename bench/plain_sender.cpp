// A plain blocking sender over POSIX sockets, with nothing between the program and send().
#include "plain_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "command_header.h"

using protocol::CMD_UPGRADE_SOFTWARE;
using protocol::CommandHeader;
using protocol::CommandHeaderBytes;
using protocol::EncodeCommandHeader;
using protocol::IsStatusSuccess;
using protocol::kStatusWordSize;
using protocol::MakeCommandHeader;

namespace {

// send() may take fewer bytes than asked, so this loops until all are taken. The last ask is cut
// to what remains: 10 bytes in chunks of 4 go out as 4, 4 and 2 when each ask is taken whole.
bool SendEverything(int sock, const std::uint8_t* bytes, std::size_t count, std::size_t chunkBytes) {
  std::size_t done = 0;
  while (done < count) {
    const std::size_t ask = count - done < chunkBytes ? count - done : chunkBytes;
    // With MSG_NOSIGNAL a peer that has closed gives an error return; without it SIGPIPE would end
    // the whole process.
    const ssize_t sent = ::send(sock, bytes + done, ask, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

bool ReceiveEverything(int sock, std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::recv(sock, buffer + done, count - done, 0);
    // 0 means that the peer closed before count bytes came, which is as much a failure here as an
    // error.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

bool PlainUpload(std::uint16_t port, const std::uint8_t* bytes, std::size_t count, std::size_t chunkBytes) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  CommandHeader header;
  MakeCommandHeader(u"2", CMD_UPGRADE_SOFTWARE, static_cast<std::uint32_t>(count), header);
  const CommandHeaderBytes headerBytes = EncodeCommandHeader(header);
  std::uint8_t status[kStatusWordSize] = {};
  // The chain stops at the first step that fails, and each outcome from here on passes the one
  // close() below. The header goes out in one ask, the image in chunks.
  const bool ok = ::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                  SendEverything(sock, headerBytes.data(), headerBytes.size(), headerBytes.size()) &&
                  SendEverything(sock, bytes, count, chunkBytes) && ReceiveEverything(sock, status, sizeof status) &&
                  IsStatusSuccess(status);
  ::close(sock);
  return ok;
}
