// Where the fleet window opens beside the main dialog that opened it.
#pragma once

#include <windows.h>

namespace app {

// The top left corner of a fleet window of `size` opened from the main dialog whose frame is `main`, within
// the work area `work` of the main dialog's monitor: to the dialog's right when the work area has room
// there, else to its left, below or above it, else wherever within the work area it covers least of the
// dialog (the right side first among equals).
POINT FleetWindowOrigin(const RECT& main, SIZE size, const RECT& work);

}  // namespace app
