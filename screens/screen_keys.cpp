/*
 * Sends the three "+" characters of the settings-mode request one per call, and tells the boot
 * loader link which normal baud rate to restore.
 */
#include "screens/screen_keys.h"

#include "firmware/firmprog.h"
#include "serial/serial.h"

namespace ORB {

void PlusSender::start(uint32_t now) {
    WrtORB('+');
    left = 2;
    at = now + GAP_MS;
}

bool PlusSender::step(uint32_t now) {
    // Subtracting and then reading the result as signed keeps the due test right when the
    // millisecond tick wraps.
    if (left == 0 || int32_t(now - at) < 0) return false;
    WrtORB('+');
    at = now + GAP_MS;
    return --left == 0;
}

void set_link_baud(int baud) {
    if (orb_prog.protocol) orb_prog.protocol->baud_normal = baud;
}

} // namespace ORB
