/*
 * Opens a pseudo-terminal pair, puts its slave side in raw mode at 115200 baud, and maps termios
 * speed codes to bits per second through one table that both conversion directions search. open()
 * first closes any earlier pair, and on each failure closes the new master before returning the
 * reason. Move assignment takes both descriptors and the path and sets the source's descriptors to
 * -1, so that object's destructor closes nothing.
 */
#include "tools/modsim/pty.h"

#include "util/os_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace ORBSIM {

namespace {
// Only these eight rates convert; any other code or rate gives 0 or B0.
const struct {
    speed_t code;
    int baud;
} kSpeeds[] = {
    {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
    {B115200, 115200}, {B230400, 230400}, {B500000, 500000}, {B1000000, 1000000},
};

std::string sys_error(const char* what) { return ORBUTILS::os_error(what); }
} // namespace

// Linear search of the table, e.g. B57600 gives 57600; an unlisted code gives 0.
int baud_from_speed(unsigned speed) {
    for (auto& s : kSpeeds)
        if (s.code == speed) return s.baud;
    return 0;
}

unsigned speed_from_baud(int baud) {
    for (auto& s : kSpeeds)
        if (s.baud == baud) return s.code;
    return B0;
}

// The self check keeps close() from shutting the object's own descriptors before they are copied.
Pty& Pty::operator=(Pty&& o) noexcept {
    if (this != &o) {
        close();
        master_ = o.master_;
        slave_ = o.slave_;
        slave_path_ = std::move(o.slave_path_);
        o.master_ = o.slave_ = -1;
    }
    return *this;
}

std::string Pty::open() {
    close();
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m < 0) return sys_error("posix_openpt");
    if (grantpt(m) != 0 || unlockpt(m) != 0) {
        std::string e = sys_error("unlockpt");
        ::close(m);
        return e;
    }
    char name[128];
    // The reentrant form writes the slave's path into a local buffer of 128 bytes; a longer path
    // fails here.
    if (ptsname_r(m, name, sizeof name) != 0) {
        std::string e = sys_error("ptsname");
        ::close(m);
        return e;
    }
    // The slave stays open in this object so line_baud() can read the speed the other end sets.
    int s = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0) {
        std::string e = sys_error(name);
        ::close(m);
        return e;
    }
    termios t{};
    tcgetattr(s, &t);
    cfmakeraw(&t);
    // CLOCAL ignores modem control lines and CREAD enables the receiver, on top of the raw
    // settings.
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    tcsetattr(s, TCSANOW, &t);
    master_ = m;
    slave_ = s;
    slave_path_ = name;
    return {};
}

void Pty::close() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    master_ = slave_ = -1;
    slave_path_.clear();
}

// Reads the slave's output speed; 0 when the pair is closed, tcgetattr fails or the rate is not in
// the table.
int Pty::line_baud() const {
    termios t{};
    if (slave_ < 0 || tcgetattr(slave_, &t) != 0) return 0;
    return baud_from_speed(cfgetospeed(&t));
}

} // namespace ORBSIM
