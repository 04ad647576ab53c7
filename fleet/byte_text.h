// Byte counts as people read them, for the console's progress and the fleet window alike.
#pragma once

#include <string>

// "12.5 MiB" and the like.
std::string FormatBytes(double bytes);
