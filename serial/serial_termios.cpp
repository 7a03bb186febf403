#include "serial/serial_termios.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace ORB {

namespace {
struct Speed {
    int rate;
    speed_t code;
};
constexpr Speed kSpeeds[] = {{9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                             {115200, B115200}, {230400, B230400}, {500000, B500000}, {1000000, B1000000}};

// Raw 8N1 at `code`, receiver on, modem lines ignored.
void make_raw(struct termios& t, speed_t code) {
    t.c_cflag = CS8 | CREAD | CLOCAL;
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    // VMIN 1 with a non-blocking descriptor: "nothing yet" is EAGAIN, so a read of 0
    // can only mean hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
}

bool device_gone(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EBADF; }
} // namespace

speed_t termios_speed_code(int rate) {
    for (const Speed& s : kSpeeds)
        if (s.rate == rate) return s.code;
    return 0;
}

bool SerialTermios::_open(const char* devname) {
    if (!devname) return false;
    _close();
    ser_copy_name(name, devname);
    char path[128];
    snprintf(path, sizeof path, "/dev/%s", name);
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // One user per device: a second bench or a command-line flasher sees it busy.
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        open_error = errno;
        mark_closed();
        return false;
    }
    open_error = 0;
    struct termios t {};
    if (tcgetattr(fd, &t) == 0) {
        _saved = t;
        _have_saved = true;
    }
    make_raw(t, B115200);
    tcflush(fd, TCIFLUSH);
    tcsetattr(fd, TCSANOW, &t);
    _fd = fd;
    handle.store(fd);
    return true;
}

void SerialTermios::_close() {
    if (_fd >= 0) {
        // Give the device back as we found it (fails harmlessly once it has gone away).
        if (_have_saved) tcsetattr(_fd, TCSANOW, &_saved);
        ::close(_fd);
    }
    _fd = -1;
    _have_saved = false;
    mark_closed();
}

int SerialTermios::_update() {
    if (_fd < 0) return 0;
    int room = rx_room();
    if (room <= 0) return 0;
    ssize_t n = ::read(_fd, rx_buf, size_t(room));
    if (n > 0) {
        queue_rx(int(n));
        return int(n);
    }
    rx_len = 0;
    if (n == 0) return -1; // hang-up
    if (errno == EAGAIN || errno == EINTR) return 0;
    return device_gone(errno) ? -1 : 0;
}

int SerialTermios::_write(const uint8_t* p, int len) {
    if (_fd < 0) return 0;
    return int(::write(_fd, p, size_t(len)));
}

void SerialTermios::_flush() {
    if (_fd >= 0) tcflush(_fd, TCIFLUSH);
}

bool SerialTermios::_set_baudrate(int rate) {
    speed_t code = termios_speed_code(rate);
    if (_fd < 0 || code == 0) return false;
    struct termios t {};
    tcgetattr(_fd, &t);
    make_raw(t, code);
    tcflush(_fd, TCIFLUSH);
    return tcsetattr(_fd, TCSANOW, &t) == 0;
}

} // namespace ORB
