// The sensor database tab of the graph screen: seams for tests and headless runs.
#pragma once
#include "graph/wsnsdb.h"

namespace ORB {

// The wall clock of the tab (ages, live window, midnight, reception time of messages);
// nullptr restores the real-time clock.
void wsns_set_wall_clock(WSnsDb::WallClock clock);

} // namespace ORB
