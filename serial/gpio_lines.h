// The three GPIO operations the module-line driver needs, with a character-device backend
// (libgpiod) and the sysfs files as fallback.
#pragma once
#include <memory>
#include <string>

namespace ORB {

class IGpioLines {
  public:
    virtual ~IGpioLines() = default;
    virtual bool export_pin(int pin) = 0;
    virtual bool set_dir(int pin, bool out) = 0;
    virtual bool set_value(int pin, int level) = 0;
};

// Line offsets on one GPIO chip; null when the chip cannot be opened. An empty name
// picks the Pi's main GPIO chip (label "pinctrl-...") and nothing else: pins of an
// unrelated machine's chip are never ours to drive.
std::unique_ptr<IGpioLines> make_gpio_chardev(const std::string& chip);
// Kernel GPIO numbers under `root` (normally /sys/class/gpio).
std::unique_ptr<IGpioLines> make_gpio_sysfs(const std::string& root = "/sys/class/gpio");

// Chip for the module lines, from the configuration key "GPIOCHIP": a name ("gpiochip4"),
// a path, a label or a number. Takes effect for lines not yet prepared.
void modctl_set_gpiochip(const char* name);
// The backend the program uses: the Pi's chip (or the one "GPIOCHIP" names) through the
// character device, else sysfs when it lists the Pi's chip or a chip was named; null
// when the machine has no lines of ours.
IGpioLines* gpio_lines();
// Replaces the backend (tests); nullptr restores the real one.
void set_gpio_lines(IGpioLines* lines);

} // namespace ORB
