/*
 * Parses the command line into Options and runs one session of the flash tool. run() answers help
 * and version itself; otherwise a Run object checks the image, opens one serial port (an FTDI
 * adapter by serial number, a named device, or the single port present), chooses how the
 * reset/program lines are driven, tests the boot loader speed, identifies the module and, for
 * --write, erases, writes and verifies the image. The work is done through the shared orb_prog
 * programmer and the global Serial2 port: drive() steps the programmer through a list of
 * boot-loader states, polling the port and showing progress, and checks io.stop before each wait
 * so a signal ends the run with exit code 7. Every return of Run::main goes through finish(),
 * which resets or aborts the module, closes the port and, with --json, prints the gathered facts
 * as one object.
 */
#include "tools/flash/flash.h"

#include "firmware/file.h"
#include "firmware/firm_tools.h"
#include "firmware/firmprog.h"
#include "serial/gpio_lines.h"
#include "serial/serial.h"
#include "util/systime.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <gpiod.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace ORBFLASH {

const char* const kVersion = "orbbench-flash 1.3.8";

// Printed by --help, and after a parse error by the program's main; the exit codes listed here
// must agree with the Exit enum in flash.h.
const char* const kUsage =
    "usage: orbbench-flash [-d DEVICE] --info [options]        identify the module\n"
    "       orbbench-flash [-d DEVICE] --write FILE [options]  check, erase, write, verify, reset\n"
    "       orbbench-flash --list                              the ports the bench would list\n"
    "  -d, --device NAME    a name inside /dev (ttyUSB0, /dev/pts/3) or ftdi:SERIAL;\n"
    "                       without it the only port present is used\n"
    "  --baud N             boot loader speed: 500000 (default) or 1000000\n"
    "  --force              write despite a model mismatch, an unknown model or no keyword in the name\n"
    "  --quiet              no progress on stderr\n"
    "  --json               one JSON object on stdout at the end, with the exit code\n"
    "  --lines auto|on|off  reset/program lines: auto uses them where the port has them;\n"
    "                       off: the module was put in its boot loader by hand\n"
    "  --gpiochip NAME      the GPIO chip of the lines (--lines on away from a Raspberry Pi)\n"
    "  -h, --help           this text\n"
    "  --version            the version\n"
    "Exit codes:\n"
    "  0 verified (--write) or identified (--info)\n"
    "  1 usage (also: several ports and no -d; --lines on without a GPIO chip)\n"
    "  2 image refused: missing, not a regular file, 0-4 bytes, more than 524288 bytes\n"
    "  3 port cannot be opened, port busy, or a speed the adapter refuses\n"
    "  4 identification failed (no module answers)\n"
    "  5 model mismatch or unknown model, without --force\n"
    "  6 erase, write or verify failed\n"
    "  7 interrupted (SIGINT/SIGTERM): the module is reset and the port set back to 115200\n";

// Fills `opt` in order without resetting it first, so a repeated option keeps its last value (two
// -d give the second device). Exactly one mode must be chosen unless help or version was asked
// for.
bool parse_options(const std::vector<std::string>& args, Options& opt, std::string& err) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next word as the value and advances `i` past it, so the loop does not read it
        // as an option; any next word is taken, so "--write --info" writes a file named "--info".
        // As the last word it fails with "<option> needs a value".
        auto value = [&](std::string& dst) {
            if (i + 1 >= args.size()) {
                err = a + " needs a value";
                return false;
            }
            dst = args[++i];
            return true;
        };
        std::string v;
        if (a == "-h" || a == "--help") {
            opt.help = true;
        } else if (a == "--version") {
            opt.version = true;
        } else if (a == "--info") {
            opt.info = true;
        } else if (a == "--list") {
            opt.list = true;
        } else if (a == "--write") {
            if (!value(opt.file)) return false;
            opt.write = true;
        } else if (a == "-d" || a == "--device") {
            if (!value(opt.device)) return false;
        } else if (a == "--baud") {
            if (!value(v)) return false;
            if (v != "500000" && v != "1000000") {
                err = "--baud takes 500000 or 1000000";
                return false;
            }
            // stoi cannot throw here: `v` is one of the two strings just checked.
            opt.baud = std::stoi(v);
        } else if (a == "--force") {
            opt.force = true;
        } else if (a == "--quiet") {
            opt.quiet = true;
        } else if (a == "--json") {
            opt.json = true;
        } else if (a == "--lines") {
            if (!value(opt.lines)) return false;
            if (opt.lines != "auto" && opt.lines != "on" && opt.lines != "off") {
                err = "--lines takes auto, on or off";
                return false;
            }
        } else if (a == "--gpiochip") {
            if (!value(opt.gpiochip)) return false;
        } else {
            err = "unknown option " + a;
            return false;
        }
    }
    // Help and version skip the mode check, so "--help --info --list" is accepted and only prints
    // the usage.
    if (opt.help || opt.version) return true;
    // Counts the modes chosen: "--info --write f" gives 2 and no mode gives 0, both refused.
    if (int(opt.info) + int(opt.write) + int(opt.list) != 1) {
        err = "give one of --info, --write FILE, --list";
        return false;
    }
    return true;
}

namespace {

using ORB::E_ST_ORBBLP;
using ORB::orb_prog;
using ORB::OrbProg;
using json = nlohmann::ordered_json;

// Gives the name used in error messages; the states with no step of their own all read as "the
// boot loader".
const char* step_name(E_ST_ORBBLP st) {
    switch (st) {
    case E_ST_ORBBLP::NONE:
    case E_ST_ORBBLP::FINISH:
    case E_ST_ORBBLP::FINISH_ERROR:
        return "the boot loader";
    default:
        return ORB::state_name(st);
    }
}

// Upper-case hex padded with zeros to at least `digits`: hex(0xAB, 4) is "00AB"; a wider value
// keeps all of its digits.
std::string hex(uint32_t v, int digits) {
    char b[16];
    snprintf(b, sizeof b, "%0*X", digits, unsigned(v));
    return b;
}

// The Pi's own GPIO chip (label "pinctrl-..."); others (expanders, gpio-sim) do not count.
bool has_pi_gpio_chip() {
    // Only gpiochip0 to gpiochip15 are probed; nodes that are absent or fail to open are skipped,
    // and the first chip whose label starts with "pinctrl-" answers true.
    for (int i = 0; i < 16; ++i) {
        std::string path = "/dev/gpiochip" + std::to_string(i);
        if (access(path.c_str(), F_OK) != 0) continue;
        gpiod_chip* c = gpiod_chip_open(path.c_str());
        if (!c) continue;
        const char* label = gpiod_chip_label(c);
        bool pi = label && strncmp(label, "pinctrl-", 8) == 0;
        gpiod_chip_close(c);
        if (pi) return true;
    }
    return false;
}

// One run: its facts (printed as they come, or gathered for --json) and its end.
class Run {
  public:
    // Keeps references to the options and the streams, so both must outlive the Run; run() keeps
    // them on its caller's stack.
    Run(const Options& o, Io& io) : opt_(o), io_(io) {}

    int main();

  private:
    // The value goes into doc_ in both modes, but the text line is printed only without --json;
    // doc_ itself is printed only by finish() under --json. A second fact with the same key
    // overwrites the first.
    void fact(const char* key, const std::string& text, json value) {
        if (!opt_.json) fprintf(io_.out, "%s: %s\n", key, text.c_str());
        doc_[key] = std::move(value);
    }
    void fact(const char* key, const std::string& text) { fact(key, text, text); }
    // Always writes to stderr, even under --json, and stores the message as "error" (a later
    // failure overwrites it); it returns `code` so callers can write `return fail(...)`.
    int fail(int code, const std::string& msg) {
        fprintf(io_.err, "orbbench-flash: %s\n", msg.c_str());
        doc_["error"] = msg;
        return code;
    }
    // With no stop flag wired in, the run never counts as stopped.
    bool stopped() const { return io_.stop && io_.stop->load(); }

    int list_ports();
    int open_port();
    int choose_lines();
    // Runs `list` to its end. 0 done, EXIT_INTERRUPTED, or -1 failed (message in `why`).
    int drive(const E_ST_ORBBLP* list, std::string& why);
    // Shows the step's progress; pct < 0: from the blocks done.
    void progress(E_ST_ORBBLP st, int pct = -1);
    int identify();
    int write_image();
    int finish(int code);

    const Options& opt_;
    Io& io_;
    json doc_ = json::object();
    std::string port_label_;
    // Tells finish() whether there is a port to reset and close.
    bool port_open_ = false;
    // The last step and percentage shown; drive() clears both before each run so the first report
    // of a step always prints.
    int shown_pct_ = -1;
    E_ST_ORBBLP shown_state_ = E_ST_ORBBLP::NONE;
};

// Entries from _idx_C_end on are FTDI adapters named by serial number; the ones before are device
// nodes under /dev. Returns success even when no port is found, with an empty "ports" array.
int Run::list_ports() {
    ORB::serial_scan_ports();
    json ports = json::array();
    for (int i = 0; i < ORB::SerialPortEntries::ser_count; ++i) {
        bool ftdi = i >= ORB::SerialPortEntries::_idx_C_end;
        std::string name = ORB::SerialPortEntries::ser_devname[i];
        std::string port = ftdi ? "ftdi:" + name : "/dev/" + name;
        json p = json::object();
        p["port"] = port;
        p["label"] = ORB::SerialPortEntries::ser_desc[i];
        if (ftdi) p["ftdi_serial"] = name;
        if (!opt_.json) {
            // All three values are strings, so get<std::string>() holds for each.
            for (auto& [k, v] : p.items())
                fprintf(io_.out, "%s: %s\n", k.c_str(), v.get<std::string>().c_str());
        }
        ports.push_back(p);
    }
    doc_["ports"] = ports;
    return EXIT_VERIFIED;
}

// Starts from a closed port and an empty extra-device list, so a device from an earlier call is no
// longer part of the scan.
int Run::open_port() {
    ::Serial2.close();
    ORB::serial_clear_extra_devices();
    std::string name;
    bool ftdi = false;
    // After "ftdi:" comes the adapter's serial number; it is accepted only when found at an FTDI
    // index, so an empty serial, a name not found (-1) or a name matching a /dev entry is refused.
    if (opt_.device.rfind("ftdi:", 0) == 0) {
        name = opt_.device.substr(5);
        ftdi = true;
        ORB::serial_scan_ports();
        int idx = ORB::SerialPortEntries::find(name.c_str());
        if (name.empty() || idx < ORB::SerialPortEntries::_idx_C_end)
            return fail(EXIT_PORT, "no FTDI adapter with serial number \"" + name + "\"");
    } else if (!opt_.device.empty()) {
        if (!ORB::serial_add_extra_device(opt_.device.c_str()))
            return fail(EXIT_USAGE, "-d " + opt_.device + ": not a device name inside /dev");
        // A leading "/dev/" is stripped, so "/dev/pts/3" and "pts/3" both look up "pts/3"; a
        // device not found after the scan is reported as ENOENT.
        name = opt_.device.rfind("/dev/", 0) == 0 ? opt_.device.substr(5) : opt_.device;
        ORB::serial_scan_ports();
        if (ORB::SerialPortEntries::find(name.c_str()) < 0)
            return fail(EXIT_PORT, "cannot open /dev/" + name + ": " + strerror(ENOENT));
    } else {
        ORB::serial_scan_ports();
        int n = ORB::SerialPortEntries::ser_count;
        if (n == 0) return fail(EXIT_PORT, "no serial port found; name one with -d");
        // Without -d exactly one port may be present; with two, the message lists them all, such
        // as "/dev/ttyUSB0, ftdi:A1B2", and the exit code is 1.
        if (n > 1) {
            std::string all;
            for (int i = 0; i < n; ++i) {
                bool f = i >= ORB::SerialPortEntries::_idx_C_end;
                all += std::string(i ? ", " : "") + (f ? "ftdi:" : "/dev/") +
                       ORB::SerialPortEntries::ser_devname[i];
            }
            return fail(EXIT_USAGE, "several ports, choose one with -d: " + all);
        }
        name = ORB::SerialPortEntries::ser_devname[0];
        // The single port is an FTDI entry only when there are no device-node entries before it.
        ftdi = ORB::SerialPortEntries::_idx_C_end == 0;
    }
    port_label_ = (ftdi ? "ftdi:" : "/dev/") + name;

    if (!::Serial2.open(name.c_str())) {
        if (ftdi) return fail(EXIT_PORT, "cannot open " + port_label_);
        // Find out why: the device itself, or its lock held by another user.
        int fd = ::open(("/dev/" + name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return fail(EXIT_PORT, "cannot open " + port_label_ + ": " + strerror(errno));
        // A refused exclusive non-blocking lock is taken as another program holding the port.
        bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return fail(EXIT_PORT, busy ? "port busy: " + port_label_ + " is in use by another program"
                                    : "cannot open " + port_label_);
    }
    port_open_ = true;
    if (orb_prog.protocol) orb_prog.protocol->port_reopened();
    fact("port", port_label_);
    return EXIT_VERIFIED;
}

// Serial2.active == 1 counts as an FTDI adapter. "on": FTDI gives cbus, otherwise gpio needs
// --gpiochip or a Pi chip, else exit 1. "auto": an FTDI adapter in modctl mode gives cbus; a
// device node gives gpio when it is serial0/serial1 on a Pi or when --gpiochip is set; everything
// else, and "off", gives off.
int Run::choose_lines() {
    bool ftdi = ::Serial2.active.load() == 1;
    std::string kind = "off";
    if (opt_.lines == "on") {
        if (ftdi) {
            kind = "cbus";
        } else if (!opt_.gpiochip.empty() || has_pi_gpio_chip()) {
            kind = "gpio";
        } else {
            return fail(EXIT_USAGE, "--lines on: no Raspberry Pi GPIO chip here; name one with --gpiochip");
        }
    } else if (opt_.lines == "auto") {
        if (ftdi && ::Serial2.modctl_mode) {
            kind = "cbus";
        } else if (!ftdi) {
            std::string n = ::Serial2.name;
            bool uart = n == "serial0" || n == "serial1";
            if ((uart && has_pi_gpio_chip()) || !opt_.gpiochip.empty()) kind = "gpio";
        }
    }
    // The named chip is only applied when GPIO lines are actually used.
    if (kind == "gpio" && !opt_.gpiochip.empty()) ORB::modctl_set_gpiochip(opt_.gpiochip.c_str());
    orb_prog.protocol->set_modctl_enabled(kind != "off");
    fact("lines", kind);
    return EXIT_VERIFIED;
}

// Only erase, write and verify are shown. Erase always reports 0 % because it has no block count;
// write and verify take the percentage from the current block.
void Run::progress(E_ST_ORBBLP st, int pct) {
    if (opt_.quiet) return;
    const char* what = st == E_ST_ORBBLP::WRITE_FLASH    ? "write "
                       : st == E_ST_ORBBLP::VERIFY_FLASH ? "verify"
                       : st == E_ST_ORBBLP::ERASE_FLASH  ? "erase "
                                                         : nullptr;
    if (!what) return;
    if (pct < 0)
        pct = st == E_ST_ORBBLP::ERASE_FLASH
                  ? 0
                  : int(ORB::progress_percent(orb_prog.progress(orb_prog.block_index)));
    // Nothing changed since the last report, so nothing is printed.
    if (st == shown_state_ && pct == shown_pct_) return;
    bool new_step = st != shown_state_;
    if (io_.err_tty) {
        if (new_step && shown_state_ != E_ST_ORBBLP::NONE) fputc('\n', io_.err);
        // The bar is 30 wide: 57 % gives 57*30/100 = 17 '#' and 13 spaces, redrawn in place with
        // '\r'.
        int fill = pct * 30 / 100;
        fprintf(io_.err, "\r%s [%.*s%*s] %3d%%", what, fill, "##############################", 30 - fill, "",
                pct);
    } else {
        // Plain lines for logs: each step's start, every tenth and its end.
        if (!new_step && pct / 10 == shown_pct_ / 10 && pct != 100) return;
        fprintf(io_.err, "%s %3d%%\n", what, pct);
    }
    fflush(io_.err);
    shown_state_ = st;
    shown_pct_ = pct;
}

// Loops until process_queue reports the list done: check the stop flag, show progress, wait for
// bytes or the time-out, read the port into the queue and let the programmer act. Ending in FINISH
// returns 0; any other end is turned into a message from the link's receive status.
int Run::drive(const E_ST_ORBBLP* list, std::string& why) {
    shown_state_ = E_ST_ORBBLP::NONE;
    shown_pct_ = -1;
    if (!orb_prog.begin(list)) {
        why = "the boot loader run could not start";
        return -1;
    }
    ORB::IOrbBlProtocol& link = *orb_prog.protocol;
    E_ST_ORBBLP last = orb_prog.state;
    bool done = orb_prog.state == E_ST_ORBBLP::FINISH;
    while (!done) {
        if (stopped()) return EXIT_INTERRUPTED;
        progress(orb_prog.state);
        // Wake on the module's bytes, or when the answer's time-out is due.
        int fd = ::Serial2.active.load() == 0 ? ::Serial2.handle.load() : -1;
        int wait_ms = 1;
        if (fd >= 0 && link.rx_status == ORB::IOrbBlProtocol::RX_WAITING) {
            uint32_t elapsed = ORBSYS::u32GetTick_ms() - link.sent_at_ms;
            // Waits until just past the answer's deadline: time-out 200 ms and 150 ms elapsed give
            // 51 ms; past the deadline it gives 0 so the time-out is seen at once. The unsigned
            // subtraction still holds when the tick counter wraps.
            wait_ms = elapsed > link.timeout_ms ? 0 : int(link.timeout_ms - elapsed) + 1;
        }
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            // The result is not needed: input, time-out and a signal all lead to the same read and
            // processing below.
            poll(&p, 1, wait_ms);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms)); // FTDI: no descriptor
        }
        // The state before processing, so a change made by this pass can be seen.
        last = orb_prog.state;
        ORB::serial_poll_into(::Serial2, the_uart_queue);
        done = orb_prog.process_queue(the_uart_queue);
        // A block step that has just ended well shows its 100 %.
        if (orb_prog.state != last && orb_prog.state != E_ST_ORBBLP::FINISH_ERROR &&
            (last == E_ST_ORBBLP::WRITE_FLASH || last == E_ST_ORBBLP::VERIFY_FLASH))
            progress(last, 100);
        // A port that closed during the run ends it; the programmer is aborted so it does not keep
        // waiting.
        if (!::Serial2.is_open()) {
            orb_prog.abort();
            why = "the port went away";
            return -1;
        }
    }
    if (orb_prog.state == E_ST_ORBBLP::FINISH) {
        // Ends the in-place bar line so later output starts on a fresh line.
        if (io_.err_tty && !opt_.quiet && shown_state_ != E_ST_ORBBLP::NONE) fputc('\n', io_.err);
        return 0;
    }
    if (io_.err_tty && !opt_.quiet && shown_state_ != E_ST_ORBBLP::NONE) fputc('\n', io_.err);
    // A receive error with nothing received counts as a time-out; a verify failure names the block
    // index at which it stopped. `last` is the state before the failing pass, so the message names
    // the step that failed.
    if (link.rx_status == ORB::IOrbBlProtocol::RX_ERROR && link.rx.empty())
        why = std::string("no answer to ") + step_name(last) + " (time-out " +
              std::to_string(link.timeout_ms) + " ms)";
    else if (link.rx_status == ORB::IOrbBlProtocol::RX_CHECKSUM_ERROR)
        why = std::string("bad checksum in the answer to ") + step_name(last);
    else if (link.rx_status == ORB::IOrbBlProtocol::RX_TYPE_MISMATCH)
        why = std::string("wrong answer to ") + step_name(last);
    else if (last == E_ST_ORBBLP::VERIFY_FLASH)
        why = "verify failed at block " + std::to_string(orb_prog.block_index) +
              ": the flash differs from the image";
    else
        why = std::string(step_name(last)) + " failed";
    return -1;
}

// Runs the module-info list; any failure other than a signal is exit 4. The serial is masked to
// its low 28 bits, which fit the 7 hex digits shown.
int Run::identify() {
    std::string why;
    int r = drive(OrbProg::BL_PROTOCOL_GET_MODULE_INFO, why);
    if (r == EXIT_INTERRUPTED) return r;
    if (r != 0) return fail(EXIT_NO_MODULE, "no module on " + port_label_ + ": " + why);
    fact("chip_id", "0x" + hex(orb_prog.chip_id, 8));
    // Model 0 shows as "NONE".
    fact("model", orb_prog.model ? ORB::model_keyword(orb_prog.model) : "NONE");
    std::string mac;
    for (uint8_t b : orb_prog.mac)
        mac += hex(b, 2);
    fact("mac", mac);
    fact("serial", hex(orb_prog.serial_id & 0x0FFFFFFF, 7));
    return EXIT_VERIFIED;
}

int Run::write_image() {
    // The part after the last '/'; with no '/' npos + 1 wraps to 0 and the whole name is kept.
    std::string base = opt_.file.substr(opt_.file.find_last_of('/') + 1);
    std::string upper = base;
    for (char& c : upper)
        c = char(toupper(static_cast<unsigned char>(c)));
    int model = orb_prog.model;
    const char* key = ORB::model_keyword(model);
    // Without --force an unknown model (0) is refused, and so is a file whose upper-cased name
    // does not contain the model's keyword.
    if (!opt_.force) {
        if (model == 0)
            return fail(EXIT_MODEL, "unknown module model (chip id 0x" + hex(orb_prog.chip_id, 8) +
                                        "); --force writes anyway");
        if (upper.find(key) == std::string::npos)
            return fail(EXIT_MODEL, base + " is not an image for a " + key + " module (no \"" + key +
                                        "\" in its name); --force writes anyway");
    }
    auto file = std::make_shared<ORB::OrbFile>(4096);
    // A file that opens but is rejected by set_file gets the same exit 2 as one that cannot be
    // read.
    if (!file->open_native(opt_.file) || !orb_prog.set_file(file))
        return fail(EXIT_IMAGE, opt_.file + ": cannot be read");
    fact("image", base);
    fact("size", std::to_string(file->file_size), file->file_size);
    fact("blocks", std::to_string(orb_prog.block_count), orb_prog.block_count);

    // The timing covers only erase, write and verify, not identification.
    auto t0 = std::chrono::steady_clock::now();
    std::string why;
    int r = drive(OrbProg::BL_PROTOCOL_ERASE_AND_WRITE, why);
    if (r == EXIT_INTERRUPTED) return r;
    if (r != 0) return fail(EXIT_WRITE, why);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // 131072 bytes in 10.0 s give 1048576 bits / 10 / 1000 = 104.9 kbit/s; a zero duration gives 0
    // rather than dividing by it.
    double kbit = s > 0 ? file->file_size * 8.0 / s / 1000.0 : 0.0;
    char line[128];
    snprintf(line, sizeof line, "verified %u bytes %.2f s %.1f kbit/s", unsigned(file->file_size), s, kbit);
    fact("result", line, "verified");
    doc_["bytes"] = file->file_size;
    // Rounded to two and one decimals for the JSON output.
    doc_["seconds"] = std::round(s * 100) / 100;
    doc_["kbit_s"] = std::round(kbit * 10) / 10;
    return EXIT_VERIFIED;
}

// Leaves nothing half-open: an interrupted or failed run resets the module and sets the
// port back to its normal speed before it is closed.
int Run::finish(int code) {
    // An interrupt aborts the programmer and reports it; any other end, success included, resets
    // the module when a protocol exists.
    if (port_open_) {
        if (code == EXIT_INTERRUPTED) {
            orb_prog.abort();
            fail(code, "interrupted; the module was reset");
        } else if (orb_prog.protocol) {
            orb_prog.protocol->reset_module();
        }
        ::Serial2.close();
        port_open_ = false;
    } else if (code == EXIT_INTERRUPTED) {
        fail(code, "interrupted");
    }
    // Cleared on every end, whether or not a port was opened.
    orb_prog.busy = false;
    if (opt_.json) {
        // The exit code is also the last key of the JSON object, after all facts and any error.
        doc_["exit"] = code;
        fprintf(io_.out, "%s\n", doc_.dump().c_str());
    }
    fflush(io_.out);
    return code;
}

// Order matters: the image is checked before any port is touched, and the "--lines on" check is
// repeated here so it fails before a port is opened; then port, lines, speed, identification and,
// for --write, the image.
int Run::main() {
    if (opt_.list) return finish(list_ports());
    if (opt_.write) {
        ORB::ImageCheck c = ORB::image_check(opt_.file);
        if (c != ORB::ImageCheck::OK)
            return finish(fail(EXIT_IMAGE, opt_.file + ": " + ORB::image_check_text(c)));
    }
    if (opt_.lines == "on" && opt_.gpiochip.empty() && opt_.device.rfind("ftdi:", 0) != 0 &&
        !has_pi_gpio_chip())
        return finish(
            fail(EXIT_USAGE, "--lines on: no Raspberry Pi GPIO chip here; name one with --gpiochip"));
    int r = open_port();
    if (r != EXIT_VERIFIED) return finish(r);
    if ((r = choose_lines()) != EXIT_VERIFIED) return finish(r);
    // A speed the adapter refuses ends the run before anything reaches the module.
    bool speed_ok = ::Serial2.set_baudrate(opt_.baud);
    ::Serial2.set_baudrate(orb_prog.protocol->baud_normal);
    if (!speed_ok) {
        ::Serial2.close();
        port_open_ = false;
        return finish(fail(EXIT_PORT, port_label_ + " refuses " + std::to_string(opt_.baud) + " baud"));
    }
    orb_prog.boot_baud = opt_.baud;
    orb_prog.cb_func = nullptr;
    if ((r = identify()) != EXIT_VERIFIED) return finish(r);
    // For --info, `r` is still the success returned by identify().
    if (opt_.write) r = write_image();
    return finish(r);
}

} // namespace

// Help wins over version; neither one creates a Run or touches a port.
int run(const Options& opt, Io& io) {
    if (opt.help) {
        fputs(kUsage, io.out);
        return EXIT_VERIFIED;
    }
    if (opt.version) {
        fprintf(io.out, "%s\n", kVersion);
        return EXIT_VERIFIED;
    }
    Run r(opt, io);
    return r.main();
}

} // namespace ORBFLASH
