// GPIO through the character device (libgpiod). Current Pi kernels number sysfs GPIOs with
// an offset, while line offsets on the chip are the pin numbers the module lines use.
#include "serial/gpio_lines.h"

#include <dirent.h>
#include <gpiod.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace ORB {

namespace {

constexpr const char* kConsumer = "orbbench";

// Lines are fetched from the chip on first use and cached per pin. Dir records whether the line is
// held by a request, and only held lines are released, both on a direction change and in the
// destructor before the chip closes.
class GpioChardev final : public IGpioLines {
  public:
    explicit GpioChardev(gpiod_chip* chip) : _chip(chip) {}
    ~GpioChardev() override {
        for (auto& [pin, l] : _lines)
            if (l.dir != Dir::None) gpiod_line_release(l.line);
        gpiod_chip_close(_chip);
    }

    // Only checks that the chip has such a line; nothing is requested.
    bool export_pin(int pin) override { return line(pin) != nullptr; }

    // Like the sysfs "out", a line turned into an output starts low.
    bool set_dir(int pin, bool out) override {
        Line* l = line(pin);
        if (!l) return false;
        return out ? request_out(*l, 0) : request_in(*l);
    }

    bool set_value(int pin, int level) override {
        Line* l = line(pin);
        if (!l) return false;
        // A line that is not yet an output is requested at the asked level directly, so it does
        // not first go low as it does through set_dir.
        if (l->dir != Dir::Out) return request_out(*l, level ? 1 : 0);
        return gpiod_line_set_value(l->line, level ? 1 : 0) == 0;
    }

  private:
    enum class Dir { None, In, Out };
    struct Line {
        gpiod_line* line = nullptr;
        Dir dir = Dir::None;
    };

    // A negative pin or a failed lookup returns null and is not cached, so the next call tries
    // again; a found line is cached unrequested.
    Line* line(int pin) {
        auto it = _lines.find(pin);
        if (it != _lines.end()) return &it->second;
        gpiod_line* gl = pin >= 0 ? gpiod_chip_get_line(_chip, unsigned(pin)) : nullptr;
        if (!gl) return nullptr;
        return &(_lines[pin] = Line{gl, Dir::None});
    }
    bool request_out(Line& l, int level) {
        // A held line is released first so the new request can take it; if the request then fails,
        // the line is left unrequested.
        release(l);
        if (gpiod_line_request_output(l.line, kConsumer, level) != 0) return false;
        l.dir = Dir::Out;
        return true;
    }
    bool request_in(Line& l) {
        release(l);
        if (gpiod_line_request_input(l.line, kConsumer) != 0) return false;
        l.dir = Dir::In;
        return true;
    }
    void release(Line& l) {
        if (l.dir != Dir::None) gpiod_line_release(l.line);
        l.dir = Dir::None;
    }

    gpiod_chip* _chip;
    std::map<int, Line> _lines;
};

// The header's rule: only chips whose label starts with "pinctrl-" are the Pi's.
bool is_pi_label(const char* label) { return label && strncmp(label, "pinctrl-", 8) == 0; }

gpiod_chip* open_main_chip() {
    // Tries /dev/gpiochip0 to /dev/gpiochip15 and keeps the first chip with a Pi label, closing
    // every other one it opened.
    for (int i = 0; i < 16; ++i) {
        char path[32];
        snprintf(path, sizeof path, "/dev/gpiochip%d", i);
        gpiod_chip* c = gpiod_chip_open(path);
        if (!c) continue;
        if (is_pi_label(gpiod_chip_label(c))) return c;
        gpiod_chip_close(c);
    }
    return nullptr;
}

// Old kernels without the character device still list their chips' labels in sysfs.
bool sysfs_lists_pi_chip() {
    DIR* d = opendir("/sys/class/gpio");
    if (!d) return false;
    bool pi = false;
    // Reads the label file of each gpiochip entry and stops at the first Pi label; entries whose
    // label file cannot be opened are skipped.
    while (dirent* e = readdir(d)) {
        if (strncmp(e->d_name, "gpiochip", 8) != 0) continue;
        std::string path = std::string("/sys/class/gpio/") + e->d_name + "/label";
        if (FILE* f = fopen(path.c_str(), "r")) {
            char label[64] = {};
            pi = fgets(label, sizeof label, f) && is_pi_label(label);
            fclose(f);
        }
        if (pi) break;
    }
    closedir(d);
    return pi;
}

// Shared by the functions below and only touched under s_mtx.
std::mutex s_mtx;
std::string s_chip_name;
std::unique_ptr<IGpioLines> s_lines;
bool s_probed = false;
IGpioLines* s_override = nullptr;

} // namespace

std::unique_ptr<IGpioLines> make_gpio_chardev(const std::string& chip) {
    // An empty name opens the Pi's chip by label; any other name goes to libgpiod's lookup.
    gpiod_chip* c = chip.empty() ? open_main_chip() : gpiod_chip_open_lookup(chip.c_str());
    if (!c) return nullptr;
    return std::make_unique<GpioChardev>(c);
}

void modctl_set_gpiochip(const char* name) {
    std::lock_guard<std::mutex> g(s_mtx);
    s_chip_name = name ? name : "";
    // Drops the cached backend and clears s_probed, so the next gpio_lines() probes again with the
    // new name.
    s_lines.reset();
    s_probed = false;
}

IGpioLines* gpio_lines() {
    std::lock_guard<std::mutex> g(s_mtx);
    if (s_override) return s_override;
    // The probe runs once, and a failure is remembered too: s_probed stays true with no backend
    // until modctl_set_gpiochip resets it.
    if (!s_probed) {
        s_probed = true;
        s_lines = make_gpio_chardev(s_chip_name);
        // The sysfs fallback is only taken when a chip was named or sysfs lists a Pi chip, so a
        // machine without one gets null.
        if (!s_lines && (!s_chip_name.empty() || sysfs_lists_pi_chip())) s_lines = make_gpio_sysfs();
    }
    return s_lines.get();
}

void set_gpio_lines(IGpioLines* lines) {
    std::lock_guard<std::mutex> g(s_mtx);
    // The override takes precedence over the probed backend without discarding it, so clearing it
    // brings the cached one back.
    s_override = lines;
}

} // namespace ORB
