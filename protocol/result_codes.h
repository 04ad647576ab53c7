// Result codes of the command-port operations.
#pragma once

#include <cstdint>

namespace protocol {

enum CommandResult : std::int32_t {
  kResultOk = 0,
  kResultNoConnection = -1,    // no connection could be opened
  kResultExchangeFailed = -2,  // a send or the reply failed, or the status word was not 1
  kResultTimeNotSent = -3,     // time synchronisation only: the time record did not go out in full
  kResultHeaderNotSent = -4,   // time synchronisation only: the header did not go out in full
};

}  // namespace protocol
