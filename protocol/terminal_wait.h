// How long a terminal may keep us waiting: the one rule every exchange with a terminal keeps to.
#pragma once

#include <cstdint>

namespace protocol {

// For a connect, and for the next bytes of an exchange once connected (a wait starts afresh whenever bytes
// move). A terminal that is slow but moving is never cut off by it.
inline constexpr std::int32_t kTerminalWaitMs = 3000;

}  // namespace protocol
