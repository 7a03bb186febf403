// Port side for host serial devices (Pi UARTs, USB-serial ttys, pseudo-terminals) via termios.
#pragma once
#include "serial/serial_common.h"

#include <termios.h>

namespace ORB {

class SerialTermios : public SerialCommon<SerialTermios> {
  public:
    SerialTermios() : SerialCommon(SER_SIDE_QUEUE) {}
    ~SerialTermios() { _close(); }

    // Adds /dev/serial0, /dev/serial1, then the extra devices; returns the number added.
    static int _list_devices(bool append);

    bool _open(const char* devname); // devname relative to /dev
    void _close();
    // Bytes read into rx_buf and the side queue; -1 when the device has gone away
    // (hang-up, unplugged adapter), which the port treats as a close.
    int _update();
    int _write(const uint8_t* p, int len);
    void _flush();
    bool _set_baudrate(int rate);

    int fd() const { return _fd; }

  private:
    int _fd = -1;
    struct termios _saved {};
    bool _have_saved = false;
};

// Speed code for a supported rate, 0 for any other.
speed_t termios_speed_code(int rate);

} // namespace ORB
