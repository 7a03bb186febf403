/*
 * Holds the shared port list and the program's serial globals. The list is a set of fixed-size
 * static arrays filled by append(). serial_scan_ports() adds the termios side's devices first and
 * the FTDI side's after, keeping the count after each group in _idx_C_end and _idx_D_end.
 * change_baud() forwards to the global port.
 */
#include "serial/serial.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ORB {

char SerialPortEntries::ser_devname[SER_LIST_MAX][SER_NAME_LEN] = {};
char SerialPortEntries::ser_desc[SER_LIST_MAX][SER_NAME_LEN] = {};
uint8_t SerialPortEntries::ser_modctl_mode[SER_LIST_MAX] = {};
int SerialPortEntries::ser_count = 0;
int SerialPortEntries::_idx_C_end = 0;
int SerialPortEntries::_idx_D_end = 0;

int SerialPortEntries::find(const char* name) {
    // A null or empty name is never found; with duplicate names, the first entry wins.
    if (!name || !name[0]) return -1;
    for (int i = 0; i < ser_count && i < SER_LIST_MAX; ++i)
        if (strcmp(ser_devname[i], name) == 0) return i;
    return -1;
}

bool SerialPortEntries::append(const char* devname, const char* desc, int modctl) {
    if (ser_count < 0) ser_count = 0;
    // A full list refuses the entry and leaves the count unchanged.
    if (ser_count >= SER_LIST_MAX) return false;
    ser_copy_name(ser_devname[ser_count], devname);
    ser_copy_name(ser_desc[ser_count], desc);
    // A negative modctl leaves the mode already stored in that slot as it is.
    if (modctl >= 0) ser_modctl_mode[ser_count] = uint8_t(modctl);
    ++ser_count;
    return true;
}

void serial_scan_ports() {
    SerialTermios::_list_devices(false);
    SerialPortEntries::_idx_C_end = SerialPortEntries::ser_count;
    SerialFtdi::_list_devices(true);
    SerialPortEntries::_idx_D_end = SerialPortEntries::ser_count;
}

} // namespace ORB

ORB::SerialPort Serial2;
ORB::ORB_PutChar_Serial ORB::WrtORB(Serial2);
ORBUTILS::InputQueue<uint8_t, true> the_uart_queue(ORB::UART_QUEUE_CAPACITY);

bool change_baud(int rate) { return Serial2.set_baudrate(rate); }
