// Opening the program's port: every open or reopen of Serial2 goes through here, so the
// boot loader link prepares the module lines of the port that is open now.
#pragma once
#include <cstdint>
#include <string>

namespace ORB {

// Prepares the GPIO lines once at start-up (only on a machine that has the Pi's chip,
// or the chip the configuration names).
void modlines_setup();
// Opens a listed port (closing the one open) and prepares its lines. False when it failed:
// Serial2.open_error holds the reason (errno).
bool serial2_open(const char* name);
// Opens the last port again (same path or adapter serial number) at the speed it had.
bool serial2_reopen();
// Closes the port by the user's choice: a lost port is no longer waited for.
void serial2_close();

// A lost port (unplugged adapter, vanished device) is opened again by itself: step this
// often on the window thread. Every 500 ms while waiting it tries the same device once,
// so nothing spins. True when the waiting state changed (the window redraws its notices).
bool serial2_watch(uint32_t now_ms);
// The name of the port waited for, "" when none is.
std::string serial2_lost_name();

} // namespace ORB
