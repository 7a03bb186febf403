// Driving the program's boot loader link without the window: opening `Serial2` on a device
// by name and running `orb_prog` as the application timer does while a run is busy.
#pragma once
#include "firmware/firmprog.h"

#include <string>

namespace ORB {

// Opens Serial2 on a device given as its /dev path or bare name (added to the port list
// when the scan does not show it, as pseudo-terminals). The link is told of the reopen.
bool open_serial2(const std::string& dev_path);

// Every millisecond up to 8 passes, each polling the port and feeding `prog`. Returns the
// milliseconds until the run ended, or -1 when it did not end within `limit_ms`.
int drive(OrbProg& prog, int limit_ms);

} // namespace ORB
