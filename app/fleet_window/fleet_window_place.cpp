// The fleet window's place beside the main dialog, from the two windows' sizes and the work area alone.
#include "fleet_window/fleet_window_place.h"

#include <algorithm>

namespace app {

namespace {

// The corner moved as little as needed for the whole window to lie in the work area (its top left corner
// stays in it when the window is larger).
POINT Within(POINT corner, SIZE size, const RECT& work) {
  return POINT{std::max<LONG>(work.left, std::min<LONG>(corner.x, work.right - size.cx)),
               std::max<LONG>(work.top, std::min<LONG>(corner.y, work.bottom - size.cy))};
}

long long Covered(POINT corner, SIZE size, const RECT& main) {
  const long long width = std::min<LONG>(corner.x + size.cx, main.right) - std::max<LONG>(corner.x, main.left);
  const long long height = std::min<LONG>(corner.y + size.cy, main.bottom) - std::max<LONG>(corner.y, main.top);
  return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

POINT FleetWindowOrigin(const RECT& main, SIZE size, const RECT& work) {
  const POINT sides[] = {
      {main.right, main.top},                 // right
      {main.left - size.cx, main.top},        // left
      {main.left, main.bottom},               // below
      {main.left, main.top - size.cy},        // above
  };
  POINT best = Within(sides[0], size, work);
  long long bestCovered = Covered(best, size, main);
  for (const POINT& side : sides) {
    const POINT corner = Within(side, size, work);
    const long long covered = Covered(corner, size, main);
    if (covered < bestCovered) {
      best = corner;
      bestCovered = covered;
    }
  }
  return best;
}

}  // namespace app
