// The fleet window's place beside the main dialog, from the two windows' sizes and the work area alone.
#include "fleet_window/fleet_window_place.h"

#include <algorithm>

namespace app {

POINT FleetWindowOrigin(const MainDialogPlace& main, SIZE size, const RECT& work) {
  // Both windows are about as large as a screen allows: the fleet window goes below the dialog's caption and
  // to the right of its left edge, so that a click on either brings the dialog to the front.
  const int step = main.client.top - main.frame.top;
  // Within the work area as far as it goes; its top left corner never leaves it.
  const LONG x = std::max<LONG>(work.left, std::min<LONG>(main.frame.left + step, work.right - size.cx));
  const LONG y = std::max<LONG>(work.top, std::min<LONG>(main.frame.top + step, work.bottom - size.cy));
  return POINT{x, y};
}

}  // namespace app
