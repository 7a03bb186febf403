// The program's serial port, the received-byte queue and the writer that sends to the module.
#pragma once
#include "serial/serial_duo.h"
#include "serial/serial_ftdi.h"
#include "serial/serial_termios.h"
#include "util/queue.h"
#include "util/stream.h"

namespace ORB {

using SerialPort = SerialDuo<SerialTermios, SerialFtdi>;

// Writes characters to a port: a byte as is, a wide character as two bytes, high first.
class ORB_PutChar_Serial final : public IStreamOut {
  public:
    explicit ORB_PutChar_Serial(SerialPort& port) : _port(port) {}
    IStreamOut& operator()(char c) override {
        uint8_t b = uint8_t(c);
        _port.write(&b, 1);
        return *this;
    }
    IStreamOut& write_w(wchar_t c) override {
        uint8_t b[2] = {uint8_t((uint32_t(c) >> 8) & 0xFF), uint8_t(uint32_t(c) & 0xFF)};
        _port.write(b, 2);
        return *this;
    }

  private:
    SerialPort& _port;
};

extern ORB_PutChar_Serial WrtORB;

// Polls `port` once and moves what it received into `q`; returns the bytes read.
template <class Q> int serial_poll_into(SerialPort& port, Q& q) {
    int n = port.update();
    port.take_rx(q);
    return n;
}

} // namespace ORB

extern ORB::SerialPort Serial2;
// Received bytes for the screens; drops its oldest byte when full.
// Size it with ORB::UART_QUEUE_CAPACITY (a 512-byte queue overflows above ~85 kB/s).
extern ORBUTILS::InputQueue<uint8_t, true> the_uart_queue;
// Speed of the open port's active side; nothing when closed.
bool change_baud(int rate);
