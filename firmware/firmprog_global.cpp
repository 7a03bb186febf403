// The program's boot loader link on `Serial2` and its module lines, and `orb_prog`.
#include "firmware/firmprog_link.h"
#include "serial/modctrl.h"
#include "serial/serial.h"

namespace ORB {

namespace {
OrbBlProtocol<SerialPort, OrbModCtlDuo>& serial2_link() {
    static OrbBlProtocol<SerialPort, OrbModCtlDuo> link(&Serial2, &objModC_raspi);
    link.discard_more = [] { the_uart_queue.clear(); };
    return link;
}
} // namespace

OrbProg orb_prog(&serial2_link());

} // namespace ORB
