// Which termios devices the port list offers: the Pi's UARTs and the extra devices
// named with -d or ORBBENCH_SERIAL (USB-serial adapters, pseudo-terminals).
#include "serial/serial_termios.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace ORB {

namespace {
std::mutex s_extra_mtx;
std::vector<std::string> s_extra; // from -d, in the order given

// A device name relative to /dev, or "" when refused. Only names that stay inside /dev
// are accepted, so the option cannot point the port at an arbitrary file.
std::string normalise(std::string n, const char** why = nullptr) {
    auto refuse = [why](const char* reason) {
        if (why) *why = reason;
        return std::string();
    };
    while (!n.empty() && (n.back() == ' ' || n.back() == '\t'))
        n.pop_back();
    size_t b = n.find_first_not_of(" \t");
    n = b == std::string::npos ? std::string() : n.substr(b);
    if (n.rfind("/dev/", 0) == 0)
        n = n.substr(5);
    else if (!n.empty() && n[0] == '/')
        return refuse("outside /dev");
    if (n.empty()) return refuse("empty name");
    if (n.size() >= size_t(SER_NAME_LEN)) return refuse("name too long");
    for (char c : n)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '.' ||
              c == ':'))
            return refuse("character not allowed in a device name");
    if (n[0] == '/' || n.back() == '/') return refuse("not a device name");
    size_t pos = 0;
    while (pos <= n.size()) {
        size_t e = n.find('/', pos);
        if (e == std::string::npos) e = n.size();
        std::string part = n.substr(pos, e - pos);
        if (part.empty() || part == "." || part == "..") return refuse("outside /dev");
        pos = e + 1;
    }
    return n;
}

bool exists_in_dev(const char* name) {
    std::string path = std::string("/dev/") + name;
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}
} // namespace

std::string serial_dev_name(const char* name) { return normalise(name ? name : ""); }

bool serial_add_extra_device(const char* name) {
    std::string n = normalise(name ? name : "");
    if (n.empty()) return false;
    std::lock_guard<std::mutex> g(s_extra_mtx);
    for (const auto& e : s_extra)
        if (e == n) return true;
    s_extra.push_back(n);
    return true;
}

const char* serial_extra_device_problem(const char* name) {
    const char* why = nullptr;
    std::string n = normalise(name ? name : "", &why);
    if (n.empty()) return why;
    if (!exists_in_dev(n.c_str())) return "no such device";
    return nullptr;
}

void serial_clear_extra_devices() {
    std::lock_guard<std::mutex> g(s_extra_mtx);
    s_extra.clear();
}

int SerialTermios::_list_devices(bool append) {
    if (!append) SerialPortEntries::ser_count = 0;
    int added = 0;
    // modctl 1: the Pi's UARTs, whose module lines are GPIO; other devices have none.
    auto add = [&](const std::string& n, const char* label, int modctl) {
        if (SerialPortEntries::find(n.c_str()) >= 0 || !exists_in_dev(n.c_str())) return;
        if (SerialPortEntries::append(n.c_str(), label, modctl)) ++added;
    };
    add("serial0", "UART", 1);
    add("serial1", "UART", 1);

    std::vector<std::string> extra;
    {
        std::lock_guard<std::mutex> g(s_extra_mtx);
        extra = s_extra;
    }
    if (const char* env = getenv("ORBBENCH_SERIAL")) {
        std::string all(env);
        size_t pos = 0;
        while (pos <= all.size()) {
            size_t e = all.find(',', pos);
            if (e == std::string::npos) e = all.size();
            std::string n = normalise(all.substr(pos, e - pos));
            if (!n.empty()) extra.push_back(n);
            pos = e + 1;
        }
    }
    for (const auto& n : extra)
        add(n, "TTY", 0);
    return added;
}

} // namespace ORB
