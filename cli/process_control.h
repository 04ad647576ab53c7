// What halvanectl asks of its process beyond the console: interruptions turned into a stop request, and
// room for as many sockets as its exchanges need.
#pragma once

#include <cstddef>

#include "rollout.h"

namespace cli::process {

// From now on the first Ctrl-C, SIGTERM or closed console requests stop (and says so on standard error);
// the second Ctrl-C ends the process at once with status 130. Call before any other thread starts.
void WatchInterrupts(StopRequest& stop);

// The results are printed and the report written: a closing console may now end the process.
void RunEnded();

// Raises the limit of open files (sockets among them) to at least `needed` where the system allows it.
void RaiseOpenFileLimitTo(std::size_t needed);

}  // namespace cli::process
