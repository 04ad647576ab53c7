// Process-wide hooks of the halvane-sim program: the request to stop (Ctrl+C, SIGTERM, console close).
#pragma once

#include <cstddef>

namespace sim {

void InstallShutdownHandlers();
bool ShutdownRequested();
// Tells a console-close handler that is holding the process open that the simulator has stopped.
void NoteStopped();

}  // namespace sim
