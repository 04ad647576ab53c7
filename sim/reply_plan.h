// Sends a terminal's reply the way a fault plan shapes it: whole, late, in pieces, byte by byte, cut short, or with bytes behind it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket_layer.h"
#include "simulated_terminal.h"
#include "stop_signal.h"

namespace sim {

inline constexpr std::uint8_t kExtraReplyByte = 0xEE;

// The bytes the terminal means to send: ShortReply keeps the first shortBytes, ExtraBytes appends
// shortBytes bytes 0xEE; BadStatus and NoMarker are already in the reply's content.
std::vector<std::uint8_t> PlanReply(const std::vector<std::uint8_t>& reply, const FaultPlan& plan);

struct ReplyOutcome {
  std::vector<std::uint8_t> sent;  // the bytes that went out
  std::string error;               // empty when every planned byte went out
};

// Sends the planned bytes with the plan's timing: Delay waits first, ReplyInPieces sends one byte and the
// rest after delayMs, Trickle one byte every delayMs; other plans send at once.
ReplyOutcome SendPlannedReply(net::SocketHandle sock, const std::vector<std::uint8_t>& planned, const FaultPlan& plan,
                              const StopSignal& stop, int idleMs);

}  // namespace sim
