// Process-wide hooks of the halvane-sim program: the request to stop (Ctrl+C, SIGTERM, console close) and the open-file limit.
#pragma once

#include <cstddef>

namespace sim {

void InstallShutdownHandlers();
bool ShutdownRequested();
// Tells a console-close handler that is holding the process open that the simulator has stopped.
void NoteStopped();

// Raises the soft limit of open files to the hard limit (a fleet needs two listeners per terminal and one
// handle per connection) and returns the limit now in force; 0 where there is no such limit.
std::size_t RaiseOpenFileLimit();

}  // namespace sim
