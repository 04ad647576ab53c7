// The neighbour entries of this network namespace that the system cannot free now, read over netlink
// (RTM_GETNEIGH, no privilege needed): the one measure of room that sees other programs' neighbours too.
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "local_network.h"

namespace net {

namespace {

// A failed or stale entry changed this recently is kept by the system's forced collection too.
constexpr long kKeptAfterChangeMs = 5000;

struct NetlinkSocket {
  int fd = -1;
  ~NetlinkSocket() {
    if (fd >= 0) ::close(fd);
  }
};

bool Busy(const ndmsg& entry, const rtattr* attributes, int length, long ticksPerSecond) {
  // Permanent and no-ARP entries are not counted against the table's limit, nor freed.
  if ((entry.ndm_state & (NUD_PERMANENT | NUD_NOARP)) != 0) return false;
  // A timer holds these: the system never frees them for a new one (a reachable entry for up to 45 s).
  if ((entry.ndm_state & (NUD_INCOMPLETE | NUD_REACHABLE | NUD_DELAY | NUD_PROBE)) != 0) return true;
  for (const rtattr* attribute = attributes; RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
    if (attribute->rta_type != NDA_CACHEINFO || RTA_PAYLOAD(attribute) < sizeof(nda_cacheinfo)) continue;
    nda_cacheinfo info{};
    std::memcpy(&info, RTA_DATA(attribute), sizeof info);
    return static_cast<long>(info.ndm_updated) * 1000 / ticksPerSecond < kKeptAfterChangeMs;
  }
  return true;  // no age given: taken as recent
}

}  // namespace

std::optional<NeighbourTableUse> BusyNeighbourEntries() {
  NetlinkSocket sock;
  sock.fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (sock.fd < 0) return std::nullopt;
  const timeval bound{1, 0};  // a dump answers within microseconds; a second ends a stuck one
  ::setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  struct {
    nlmsghdr header;
    ndmsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETNEIGH;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ndm_family = AF_INET;
  if (::send(sock.fd, &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request)) return std::nullopt;
  const long ticksPerSecond = std::max(1L, ::sysconf(_SC_CLK_TCK));
  std::array<char, 64 * 1024> buffer{};
  NeighbourTableUse use;
  for (;;) {
    const ssize_t got = ::recv(sock.fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) return std::nullopt;
    // Each message is checked against what arrived before it is read.
    const auto arrived = static_cast<std::size_t>(got);
    for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= arrived;) {
      const auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data() + offset);
      const std::size_t length = message->nlmsg_len;
      if (length < sizeof(nlmsghdr) || length > arrived - offset) break;
      offset += NLMSG_ALIGN(length);
      if (message->nlmsg_type == NLMSG_DONE) return use;
      if (message->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      if (message->nlmsg_type != RTM_NEWNEIGH || length < NLMSG_LENGTH(sizeof(ndmsg))) continue;
      const auto* entry = static_cast<const ndmsg*>(NLMSG_DATA(message));
      const int attributesLength = static_cast<int>(length - NLMSG_LENGTH(sizeof(ndmsg)));
      const auto* attributes = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(entry) + NLMSG_ALIGN(sizeof(ndmsg)));
      if (Busy(*entry, attributes, attributesLength, ticksPerSecond)) ++use.busy;
      if ((entry->ndm_state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT)) != 0) {
        int remaining = attributesLength;
        for (const rtattr* attribute = attributes; RTA_OK(attribute, remaining);
             attribute = RTA_NEXT(attribute, remaining)) {
          if (attribute->rta_type != NDA_DST || RTA_PAYLOAD(attribute) != 4) continue;
          const auto* bytes = static_cast<const unsigned char*>(RTA_DATA(attribute));
          use.resolved.push_back(std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                                 std::uint32_t{bytes[2]} << 8 | bytes[3]);
        }
      }
    }
  }
}

}  // namespace net
