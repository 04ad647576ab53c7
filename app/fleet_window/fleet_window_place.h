// Where the fleet window opens beside the main dialog that opened it.
#pragma once

#include <windows.h>

#include "fleet_window/fleet_window_link.h"

namespace app {

// The top left corner of a fleet window of `size` opened from the main dialog at `main`, within the work area
// `work` of the main dialog's monitor.
POINT FleetWindowOrigin(const MainDialogPlace& main, SIZE size, const RECT& work);

}  // namespace app
