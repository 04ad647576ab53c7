// Process-wide hooks of the halvane-sim program: the request to stop (Ctrl+C, SIGTERM, console close) and the open-file limit.
#pragma once

#include <cstddef>

namespace sim {

void InstallShutdownHandlers();
bool ShutdownRequested();
// Tells a console-close handler that is holding the process open that the simulator has stopped.
void NoteStopped();

// Raises the soft limit of open files towards wanted (at most to the hard limit); a fleet needs two
// listeners per terminal. Does nothing where there is no such limit.
void RaiseOpenFileLimit(std::size_t wanted);

}  // namespace sim
