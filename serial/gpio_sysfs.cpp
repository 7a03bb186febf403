// GPIO through /sys/class/gpio: each file is opened write-only, written, synced and closed.
#include "serial/gpio_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace ORB {

namespace {

// Succeeds only if the whole text goes out in one write; the fsync result is not checked, and the
// descriptor is closed in every case.
bool write_file(const std::string& path, const char* text, size_t len) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, text, len) == ssize_t(len);
    fsync(fd);
    ::close(fd);
    return ok;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

class GpioSysfs final : public IGpioLines {
  public:
    explicit GpioSysfs(std::string root) : _root(std::move(root)) {}

    // An existing gpioN directory counts as already exported. Otherwise the number is written to
    // export; for pin 22 under the default root, "22" goes to /sys/class/gpio/export.
    bool export_pin(int pin) override {
        if (exists(pin_dir(pin))) return true;
        char num[16];
        int n = snprintf(num, sizeof num, "%d", pin);
        return write_file(_root + "/export", num, size_t(n));
    }
    bool set_dir(int pin, bool out) override {
        // The export result is ignored; whether the direction file exists decides, as the value
        // file does in set_value.
        export_pin(pin);
        std::string f = pin_dir(pin) + "/direction";
        if (!exists(f)) return false;
        return out ? write_file(f, "out", 3) : write_file(f, "in", 2);
    }
    bool set_value(int pin, int level) override {
        export_pin(pin);
        std::string f = pin_dir(pin) + "/value";
        if (!exists(f)) return false;
        return write_file(f, level ? "1" : "0", 1);
    }

  private:
    // For pin 22 under the default root this gives /sys/class/gpio/gpio22.
    std::string pin_dir(int pin) const {
        char p[256];
        snprintf(p, sizeof p, "%s/gpio%d", _root.c_str(), pin);
        return p;
    }
    std::string _root;
};

} // namespace

std::unique_ptr<IGpioLines> make_gpio_sysfs(const std::string& root) {
    return std::make_unique<GpioSysfs>(root);
}

} // namespace ORB
