/*
 * Writes the serial log file under one mutex. start builds the file name from the time stamp and
 * writes the header before locking, then installs the file and sets the flag. Appends test the
 * atomic flag without locking and write only while they hold the lock and a file is there. A stop
 * that lands between that test and the write leaves them no file.
 */
#include "window/serial_log.h"

#include "firmware/file.h"
#include "util/systime.h"

namespace ORBWIN {

std::string SerialLog::stamp(const ORBSYS::OrbLocalTime& t) {
    char b[40];
    std::snprintf(b, sizeof b, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return b;
}

SerialLog::Start SerialLog::start(const std::string& dir, const ORBSYS::OrbLocalTime& now) {
    if (dir.empty()) return Start::no_dir;
    std::string st = stamp(now);
    std::string path = ORB::to_utf8(ORB::make_full_path(dir, "orbbench_" + st + ".log"));
    std::unique_ptr<FILE, Closer> f(std::fopen(path.c_str(), "ab"));
    if (!f) return Start::open_failed;
    std::fprintf(f.get(), "[%s]\r\n", st.c_str());
    std::lock_guard<std::mutex> g(_m);
    // Moving in the new file closes any log already open; opening and writing the header before
    // the lock keeps appends waiting only for this swap.
    _f = std::move(f);
    _path = path;
    _on = true;
    return Start::ok;
}

void SerialLog::stop() {
    std::lock_guard<std::mutex> g(_m);
    _on = false;
    _f.reset();
}

void SerialLog::append_received(uint8_t b) {
    if (!_on) return;
    std::lock_guard<std::mutex> g(_m);
    if (_f) std::fputc(b, _f.get());
}

void SerialLog::append_sent(const uint8_t* p, int n) {
    if (!_on || n <= 0) return;
    std::lock_guard<std::mutex> g(_m);
    if (!_f) return;
    std::fputc(0xAB, _f.get());
    std::fwrite(p, 1, size_t(n), _f.get());
    std::fputc(0xBB, _f.get());
}

} // namespace ORBWIN
