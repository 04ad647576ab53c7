// The bytes a terminal's reply carries under a fault plan: cut short, or with bytes behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "simulated_terminal.h"

namespace sim {

inline constexpr std::uint8_t kExtraReplyByte = 0xEE;
// The most bytes ExtraBytes appends: enough to overrun any client's buffer, little enough that a fault plan can
// never make the simulator allocate without bound.
inline constexpr std::size_t kMaxExtraReplyBytes = 64u * 1024u;

// The bytes the terminal means to send: ShortReply keeps the first shortBytes, ExtraBytes appends shortBytes
// (at most kMaxExtraReplyBytes) bytes 0xEE; BadStatus and NoMarker are already in the reply's content.
// Their timing (Delay, ReplyInPieces, Trickle) is the served connection's.
std::vector<std::uint8_t> PlanReply(const std::vector<std::uint8_t>& reply, const FaultPlan& plan);

}  // namespace sim
