/*
 * Opens Serial2 on one named device and drives the firmware link without the window. open_serial2
 * drops a leading "/dev/", makes that name the only extra device, rescans and opens it. It tells
 * the protocol of the reopen even when the open fails.
 */
#include "firmware/bl_port.h"

#include "serial/serial.h"

#include <chrono>
#include <thread>

namespace ORB {

bool open_serial2(const std::string& dev_path) {
    std::string name = dev_path.rfind("/dev/", 0) == 0 ? dev_path.substr(5) : dev_path;
    Serial2.close();
    serial_clear_extra_devices();
    if (!serial_add_extra_device(name.c_str())) return false;
    serial_scan_ports();
    bool ok = Serial2.open(name.c_str());
    if (orb_prog.protocol) orb_prog.protocol->port_reopened();
    return ok;
}

int drive(OrbProg& prog, int limit_ms) {
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    auto next = t0;
    while (clock::now() - t0 < std::chrono::milliseconds(limit_ms)) {
        for (int pass = 0; pass < 8; ++pass) {
            serial_poll_into(Serial2, the_uart_queue);
            if (prog.process_queue(the_uart_queue))
                return int(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - t0).count());
        }
        // next grows from t0 in fixed 1 ms steps, so a round that overruns makes the following
        // sleeps return at once until the loop catches up.
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
    }
    return -1;
}

} // namespace ORB
