// The program's boot loader link on `Serial2` and its module lines, and `orb_prog`.
#include "firmware/firmprog_link.h"
#include "firmware/serial2_port.h"
#include "serial/modctrl.h"
#include "serial/serial.h"

#include <mutex>
#include <string>

namespace ORB {

namespace {
OrbBlProtocol<SerialPort, OrbModCtlDuo>& serial2_link() {
    static OrbBlProtocol<SerialPort, OrbModCtlDuo> link(&Serial2, &objModC_raspi);
    link.discard_more = [] { the_uart_queue.clear(); };
    return link;
}
} // namespace

OrbProg orb_prog(&serial2_link());

void modlines_setup() { serial2_link().setup(); }

namespace {
std::mutex s_lost_mtx;
std::string s_lost; // the device waited for
uint32_t s_next_try = 0;
constexpr uint32_t kRetryMs = 500;

bool forget_lost() {
    std::lock_guard<std::mutex> g(s_lost_mtx);
    bool was = !s_lost.empty();
    s_lost.clear();
    return was;
}
} // namespace

bool serial2_open(const char* name) {
    forget_lost();
    Serial2.close();
    bool ok = Serial2.open(name);
    serial2_link().port_reopened();
    serial2_link().begin(); // a failed open leaves no lines to drive
    return ok;
}

bool serial2_reopen() {
    int baud = Serial2.baud.load();
    bool ok = Serial2.reopen();
    serial2_link().port_reopened();
    serial2_link().begin();
    if (ok && baud != 115200) Serial2.set_baudrate(baud);
    return ok;
}

} // namespace ORB

namespace ORB {

void serial2_close() {
    forget_lost();
    Serial2.close();
    serial2_link().port_reopened();
}

std::string serial2_lost_name() {
    std::lock_guard<std::mutex> g(s_lost_mtx);
    return s_lost;
}

bool serial2_watch(uint32_t now) {
    if (Serial2.take_device_lost()) {
        std::lock_guard<std::mutex> g(s_lost_mtx);
        s_lost = Serial2.last_name;
        s_next_try = now + kRetryMs;
        return true;
    }
    {
        std::lock_guard<std::mutex> g(s_lost_mtx);
        if (s_lost.empty() || int32_t(now - s_next_try) < 0) return false;
        s_next_try = now + kRetryMs;
    }
    if (!Serial2.is_open() && !serial2_reopen()) return false;
    return forget_lost(); // back, or another port was opened meanwhile
}

} // namespace ORB
