// Address resolution on a packet socket (AF_PACKET, needs CAP_NET_RAW): requests at the set rate, answers
// read between them, every wait bounded and the socket closed on every path.
#include <arpa/inet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "arp_sweep.h"

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

// The ARP packet for IPv4 over Ethernet (RFC 826), as it goes on the wire after the Ethernet header.
constexpr std::size_t kArpSize = 28;
constexpr std::uint16_t kOpRequest = 1;
constexpr std::uint16_t kOpReply = 2;

// Owns the descriptor, so each early return in SweepArp closes it. It must not be copied, or the
// same descriptor would be closed twice.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

void PutU16(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value >> 8);
  at[1] = static_cast<unsigned char>(value);
}
// Highest byte first: 0xC0A80105 is written as C0 A8 01 05. Going byte by byte also frees the
// packet offsets from any alignment rule.
void PutU32(unsigned char* at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<unsigned char>(value >> (24 - 8 * k));
}
std::uint16_t GetU16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }
std::uint32_t GetU32(const unsigned char* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

}  // namespace

std::optional<ArpSweepResult> SweepArp(const std::string& interfaceName, std::uint32_t ownAddress,
                                       const std::vector<std::uint32_t>& addresses, const ArpSweepSettings& settings) {
  // IFNAMSIZ counts the closing zero, so a name of that length no longer fits; a shorter one
  // copied into the zeroed ifreq stays terminated.
  if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ) return std::nullopt;
  Socket sock;
  // With SOCK_DGRAM the kernel adds and strips the Ethernet header, so both buffers begin at the
  // ARP packet. SOCK_NONBLOCK lets readAnswers drain the queue and return instead of hanging in
  // recv.
  sock.fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ARP));
  if (sock.fd < 0) return std::nullopt;
  ifreq request{};
  std::memcpy(request.ifr_name, interfaceName.c_str(), interfaceName.size());
  if (::ioctl(sock.fd, SIOCGIFHWADDR, &request) != 0 || request.ifr_hwaddr.sa_family != ARPHRD_ETHER) return std::nullopt;
  std::array<unsigned char, 6> ownHardware{};
  std::memcpy(ownHardware.data(), request.ifr_hwaddr.sa_data, ownHardware.size());
  const unsigned index = ::if_nametoindex(interfaceName.c_str());
  if (index == 0) return std::nullopt;
  sockaddr_ll bound{};
  bound.sll_family = AF_PACKET;
  bound.sll_protocol = htons(ETH_P_ARP);
  bound.sll_ifindex = static_cast<int>(index);
  // Ties the socket to this one interface; unbound, it would also take in ARP traffic from the
  // others.
  if (::bind(sock.fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) return std::nullopt;
  sockaddr_ll broadcast = bound;
  broadcast.sll_halen = 6;
  std::memset(broadcast.sll_addr, 0xFF, 6);

  std::unordered_map<std::uint32_t, std::size_t> positionOf;
  positionOf.reserve(addresses.size());
  // For a repeated address emplace keeps the first position, and its answer is marked there.
  for (std::size_t k = 0; k < addresses.size(); ++k) positionOf.emplace(addresses[k], k);

  ArpSweepResult result;
  result.answered.assign(addresses.size(), false);
  std::size_t answered = 0;
  std::array<unsigned char, kArpSize> packet{};
  PutU16(&packet[0], ARPHRD_ETHER);
  PutU16(&packet[2], ETH_P_IP);
  packet[4] = 6;
  packet[5] = 4;
  PutU16(&packet[6], kOpRequest);
  std::memcpy(&packet[8], ownHardware.data(), 6);
  // From here on only the address asked for, at offset 24, changes between requests; the target
  // hardware address at 18 to 23 stays zero, being what is asked.
  PutU32(&packet[14], ownAddress);

  // Takes in whatever has arrived without waiting. An empty queue makes recv return -1, which is
  // below kArpSize and ends the loop.
  auto readAnswers = [&] {
    std::array<unsigned char, 128> in{};
    for (;;) {
      const ssize_t got = ::recv(sock.fd, in.data(), in.size(), 0);
      if (got < static_cast<ssize_t>(kArpSize)) return;
      // Offset 6 is the operation, 14 the sender's IP, 24 the target's. Other hosts' requests and
      // replies meant for another address are passed over.
      if (GetU16(&in[6]) != kOpReply || GetU32(&in[24]) != ownAddress) continue;
      const auto found = positionOf.find(GetU32(&in[14]));
      // Each position counts once, so a second reply does not raise answered above the number of
      // marks.
      if (found == positionOf.end() || result.answered[found->second]) continue;
      result.answered[found->second] = true;
      ++answered;
    }
  };

  // The floor of 1 keeps a zero or negative rate from dividing by zero or going backwards; 1000 a
  // second gives 1 ms.
  const auto interval = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / std::max(1, settings.requestsPerSecond)));
  const Clock::time_point begun = Clock::now();
  Clock::time_point nextReport = begun;
  Clock::time_point lastSent = begun;
  for (std::size_t k = 0; k < addresses.size(); ++k) {
    // A stop leaves the remaining addresses unasked, but the answers to those already asked are
    // still awaited below.
    if (settings.mayContinue && !settings.mayContinue()) break;
    // Requests go out on a steady clock, k intervals after the start, with the answers read in between.
    const Clock::time_point due = begun + interval * static_cast<Clock::rep>(k);
    for (Clock::time_point now = Clock::now(); now < due; now = Clock::now()) {
      pollfd wait{sock.fd, POLLIN, 0};
      // Under a millisecond this rounds to 0 and poll returns at once, so the loop turns until
      // due; rounding up would slow rates above 1000 a second.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
      ::poll(&wait, 1, static_cast<int>(std::clamp<long long>(left, 0, 1000)));
      readAnswers();
    }
    PutU32(&packet[24], addresses[k]);
    // A full send queue is waited out briefly; a request that still cannot go is sent again at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (::sendto(sock.fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&broadcast),
                   sizeof broadcast) == static_cast<ssize_t>(packet.size())) {
        ++result.sent;
        break;
      }
      pollfd wait{sock.fd, POLLOUT, 0};
      ::poll(&wait, 1, 10);
    }
    // Taken after the send and its retries, so that the final wait runs in full from the latest
    // request.
    lastSent = Clock::now();
    readAnswers();
    if (settings.progress && lastSent >= nextReport) {
      settings.progress(k + 1, answered);
      nextReport = lastSent + std::chrono::milliseconds(250);
    }
  }
  const Clock::time_point lastWaitEnds = lastSent + std::chrono::milliseconds(settings.lastAnswerWaitMs);
  for (Clock::time_point now = Clock::now(); now < lastWaitEnds; now = Clock::now()) {
    pollfd wait{sock.fd, POLLIN, 0};
    // Here the floor is 1 ms, as precision no longer matters and a zero timeout would only spin.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lastWaitEnds - now).count();
    ::poll(&wait, 1, static_cast<int>(std::clamp<long long>(left, 1, 1000)));
    readAnswers();
  }
  if (settings.progress) settings.progress(result.sent, answered);
  return result;
}

}  // namespace net
