// Where the fleet window opens: beside the main dialog where the work area has room, else covering it least.
#include <gtest/gtest.h>

#include "fleet_window/fleet_window_place.h"

namespace {

TEST(FleetWindowOrigin, BesideTheDialogWhereThereIsRoomElseCoveringItLeast) {
  const RECT work{0, 0, 1920, 1040};
  const SIZE fleet{900, 600};
  struct Case {
    const char* name;
    RECT main;
    POINT expected;
  };
  const Case cases[] = {
      {"room on the right", {100, 100, 700, 600}, {700, 100}},
      {"right edge of the work area reached, room on the left", {1100, 200, 1700, 700}, {200, 200}},
      {"no room either side, room below", {600, 50, 1400, 400}, {600, 400}},
      // 1300 wide: the window can only be moved right to the work area's edge, where it covers the least.
      {"no room anywhere: least covered", {300, 200, 1300, 900}, {1020, 200}},
      {"a dialog partly off the work area: the window stays in it", {1500, -50, 2100, 500}, {600, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const POINT origin = app::FleetWindowOrigin(c.main, fleet, work);
    EXPECT_EQ(origin.x, c.expected.x);
    EXPECT_EQ(origin.y, c.expected.y);
  }
}

}  // namespace
