/*
 * Reaches USB adapters through the ORBFT driver layer. Attached adapters are listed into the
 * shared port list with a label and mode chosen from their description. One adapter is opened by
 * serial number with fixed 8N1 settings, then polled, written and re-clocked through the handle.
 * While _h is null, every other method does nothing or returns 0 or false. _update never reads
 * more than the side queue can take, and returns -1 when the driver reports the device gone.
 */
#include "serial/serial_ftdi.h"

#include "util/systime.h"

#include <cerrno>
#include <cstring>

namespace ORB {

namespace {
bool starts_with(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// A handle is only an opaque pointer; the port keeps a plain int that is not -1 while open.
constexpr int kFtdiHandleMark = 0x0F7D1;
} // namespace

// The first matching prefix wins. For the second prefix, the label also depends on whether the
// serial number starts with R2. Descriptions matching none get FTDI_GEN with mode 0.
FtdiClass ftdi_classify(const char* description, const char* serial_number) {
    if (starts_with(description, "DONGLAR")) return {"DONGLAR", 1};
    if (starts_with(description, "ORB-Wave-R"))
        return {starts_with(serial_number, "R2") ? "ORBWAVE R2" : "ORBWAVE R", 1};
    if (starts_with(description, "ORB-Wave-USB")) return {"DONGLAR", 1};
    return {"FTDI_GEN", 0};
}

int SerialFtdi::_list_devices(bool append) {
    if (!append) SerialPortEntries::ser_count = 0;
    ORBFT::Driver& drv = ORBFT::driver();
    uint32_t count = 0;
    if (drv.create_device_info_list(&count) != ORBFT::OK) return 0;
    // Caps how many driver indices are examined. Example: with 6 entries already listed and
    // SER_LIST_MAX 8, only adapters 0 and 1 are queried, even if 5 are attached.
    uint32_t room = uint32_t(SER_LIST_MAX - SerialPortEntries::ser_count);
    if (count > room) count = room;
    int added = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t flags = 0, type = 0, id = 0, loc = 0;
        char serial[ORBFT::SERIAL_LEN] = {};
        char desc[ORBFT::DESCRIPTION_LEN] = {};
        ORBFT::Handle h = nullptr;
        if (drv.get_device_info_detail(i, &flags, &type, &id, &loc, serial, desc, &h) != ORBFT::OK) continue;
        // Ensures termination even if the driver fills either buffer completely.
        serial[sizeof serial - 1] = 0;
        desc[sizeof desc - 1] = 0;
        // An adapter without a serial number cannot be opened by _open, which searches by serial
        // number, so it is not listed.
        if (serial[0] == 0) continue;
        FtdiClass c = ftdi_classify(desc, serial);
        if (SerialPortEntries::append(serial, c.desc, c.modctl)) ++added;
    }
    return added;
}

bool SerialFtdi::_open(const char* serial_number) {
    if (!serial_number) return false;
    _close();
    ORBFT::Driver& drv = ORBFT::driver();
    ORBFT::Handle h = nullptr;
    _status = drv.open_ex(serial_number, ORBFT::OPEN_BY_SERIAL_NUMBER, &h);
    if (_status != ORBFT::OK || !h) {
        // The driver's status has no errno; "not found" is the one a user can act on.
        open_error = _status == ORBFT::DEVICE_NOT_FOUND ? ENODEV : EIO;
        return false;
    }
    open_error = 0;
    // The line matches the termios side's start: 115200, 8 data bits, 1 stop bit, no parity, no
    // flow control. The purge drops bytes left in the adapter so the first poll sees only new
    // data.
    drv.set_latency_timer(h, 2);
    drv.set_timeouts(h, 500, 0);
    drv.set_baud_rate(h, 115200);
    drv.set_flow_control(h, ORBFT::FLOW_NONE, 0, 0);
    drv.set_data_characteristics(h, ORBFT::BITS_8, ORBFT::STOP_BITS_1, ORBFT::PARITY_NONE);
    drv.purge(h, ORBFT::PURGE_RX | ORBFT::PURGE_TX);
    _h = h;
    ser_copy_name(name, serial_number);
    handle.store(kFtdiHandleMark);
    return true;
}

void SerialFtdi::_close() {
    if (_h) ORBFT::driver().close(_h);
    _h = nullptr;
    mark_closed();
}

// Reads no more than rx_room() allows. Example: with 5000 bytes waiting and an empty side queue,
// 4096 are read and the rest wait for the next poll.
int SerialFtdi::_update() {
    rx_len = 0;
    if (!_h) return 0;
    ORBFT::Driver& drv = ORBFT::driver();
    uint32_t n = 0;
    _status = drv.get_queue_status(_h, &n);
    if (ORBFT::is_device_gone(_status)) return -1;
    uint32_t room = uint32_t(rx_room());
    if (n > room) n = room;
    if (n == 0) return 0;
    uint32_t got = 0;
    _status = drv.read(_h, rx_buf, n, &got);
    if (_status != ORBFT::OK) return ORBFT::is_device_gone(_status) ? -1 : 0;
    // Capping got keeps queue_rx within the bytes actually requested into rx_buf.
    if (got > n) got = n;
    queue_rx(int(got));
    return int(got);
}

int SerialFtdi::_write(const uint8_t* p, int len) {
    if (!_h || len <= 0) return 0;
    uint32_t written = 0;
    // The status is stored but the result is only the driver's written count, 0 when nothing went
    // out.
    _status = ORBFT::driver().write(_h, p, uint32_t(len), &written);
    return int(written);
}

void SerialFtdi::_flush() {
    // The adapter's buffers are not purged here; a short wait lets pending output leave.
    if (_h) ORBSYS::Sleep_ms(32);
}

bool SerialFtdi::_set_baudrate(int rate) {
    if (!_h) return false;
    ORBFT::Driver& drv = ORBFT::driver();
    // An adapter that cannot run at `rate` says so here; the caller can refuse early.
    if (drv.set_baud_rate(_h, uint32_t(rate)) != ORBFT::OK) return false;
    drv.set_data_characteristics(_h, ORBFT::BITS_8, ORBFT::STOP_BITS_1, ORBFT::PARITY_NONE);
    return true;
}

} // namespace ORB
