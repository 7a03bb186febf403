/*
 * Turns the command-line arguments into a CliOptions in one pass. Module, boot loader, log and
 * link settings go straight into the SimConfig, and the front-end flags go into the CliOptions.
 * Message options are held in optionals and flags until the pass ends, then laid over either the
 * demo mix or a plain AppConfig. The first bad or unknown argument stops the parse, leaving a
 * message in err and returning false; help and version are only flagged.
 */
#include "tools/modsim/options.h"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace ORBSIM {

// Help text describing the options parse_options accepts and the control commands that
// ModuleSim::command answers.
const char* const kUsage =
    "usage: orbbench-modsim [options]\n"
    "  --print-pty            print the module's device path on line 1 (and the control channel's on line "
    "2)\n"
    "  --mode app|boot        start in the application (default) or in the boot loader\n"
    "  --model maple|cedar|unknown   chip id preset (default maple)\n"
    "  --chip-id HEX          chip id\n"
    "  --mac HEX              8-byte MAC, 16 hex digits\n"
    "  --no-pace              answer at once instead of at the line's speed\n"
    "  --any-baud             answer boot loader requests at any line speed\n"
    "  --erase-ms N           time an erase takes\n"
    "  --fault KIND[:TYPE[:SKIP]]  boot loader fault: no-reply, bad-checksum, wrong-type, bad-status, "
    "corrupt-verify, length0, length1, late (TYPE hex request type, 0 any; SKIP requests answered first)\n"
    "  --fault-repeat         the fault hits every matching request, not just one\n"
    "  --late-ms N            how late the answer hit by a late fault comes (default 1500)\n"
    "  --realtime             real-time scheduling where permitted: answers are never held up by other "
    "programs\n"
    "  --dump-flash FILE      write the simulated flash to FILE on exit\n"
    "  --messages LIST        only these kinds, plain values, no junk: "
    "std,dio,bridge,mag,amb,mot,kip,lumo,tag,evt "
    "or none; KIND@MS gives a kind its own interval (kip@100)\n"
    "  --interval MS          time between two messages of one kind, its nodes taking turns (default 1000)\n"
    "  --nodes N              senders per kind with distinct addresses and logical ids 1..N (default 3, 1 "
    "with "
    "--messages)\n"
    "  --seed N               seed of the values\n"
    "  --legacy-boards        magnet, environment and motion boards in the old form (with data information)\n"
    "  --drop-every N         every Nth message of a node is lost: a sequence gap (demo 50, 0 = none)\n"
    "  --events               KIP event ids 1-6, 8, 16 and 0x21 (demo on)\n"
    "  --mag-states           magnet states 0, 1 (N pole) and 2 (S pole) (demo on)\n"
    "  --extremes             temperatures below 0 C and humidity above 100 % (demo on)\n"
    "  --missing N            every Nth sensor-board message lacks one record (demo 9, 0 = none)\n"
    "  --junk N               every Nth line is junk: bad checksum, unknown message, event without its "
    "record "
    "(demo 25, 0 = none)\n"
    "  --plain                the demo mix without its oddities (each option above can switch one back on)\n"
    "  --rx-log FILE          log every line and frame received, time-stamped\n"
    "  --tx-log FILE          log every frame sent, time-stamped, with kind, sid, lid and sequence number\n"
    "  --control              open a control channel: a second pseudo-terminal taking one command per line\n"
    "  --link NAME|auto       a symlink /dev/NAME to the module (auto: /dev/orbbench-sim-PID), kept over "
    "unplug, "
    "removed on exit\n"
    "  --no-interactive       firmware without an interactive mode: \"+++\" does nothing\n"
    "  --banner-delay MS      time from the third '+' to the interactive-mode banner (default 0)\n"
    "  --banner-split MS      send the banner in two pieces MS apart (default 0: one piece)\n"
    "  -h, --help             this text\n"
    "      --version          print the version and exit\n"
    "Without --messages the demo mix runs: every kind, 3 nodes each, every oddity on.\n"
    "Control commands: send HEX | raw TEXT | pause | resume | reset | stats | mode | leds | outputs | unplug "
    "| "
    "plug | help\n"
    "The module switches as a module without reset lines would: a boot loader request with a\n"
    "good checksum, sent at 38400 baud, starts the boot loader; the line set back to 115200\n"
    "baud restarts the application; '+' '+' '+' with 200-1000 ms gaps opens the settings menu.\n";

namespace {
// Takes 1 to 16 digits, so any accepted value fits 64 bits. end must reach the terminator, so
// trailing junk fails: "1A2B" gives 0x1A2B, "12G" fails.
bool parse_hex(const std::string& s, uint64_t& v) {
    if (s.empty() || s.size() > 16) return false;
    char* end = nullptr;
    v = std::strtoull(s.c_str(), &end, 16);
    return end && *end == 0;
}
// A leading minus is refused because strtoul would wrap "-1" to a huge value. The whole string
// must be used and the value must fit 32 bits: "4294967295" passes, "4294967296" and "12ms" fail.
bool parse_uint(const std::string& s, uint32_t& v) {
    if (s.empty() || s[0] == '-') return false;
    char* end = nullptr;
    unsigned long x = std::strtoul(s.c_str(), &end, 10);
    if (!end || *end || x > 0xFFFFFFFFul) return false;
    v = uint32_t(x);
    return true;
}
} // namespace

bool parse_options(const std::vector<std::string>& args, CliOptions& out, std::string& err) {
    SimConfig& cfg = out.sim;
    // An engaged but empty list (from "--messages none") means no kinds at all, which is not the
    // same as unset, where the demo mix runs.
    std::optional<std::vector<std::string>> kinds;
    std::optional<uint32_t> nodes, drop, missing, junk, seed, late;
    std::optional<double> interval;
    bool plain = false, events = false, mags = false, extremes = false, legacy = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        // On success it moves i past the value, so the loop does not read the value as an option.
        // When the option is the last argument, err names it.
        auto value = [&]() {
            if (i + 1 >= args.size()) {
                err = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        // into is set only after the value parses, so a failed number leaves the optional as it
        // was.
        auto number = [&](std::optional<uint32_t>& into) {
            uint32_t n = 0;
            if (!value()) return false;
            if (!parse_uint(v, n)) {
                err = "bad " + a + " " + v;
                return false;
            }
            into = n;
            return true;
        };
        // For menu fields held as int; the value is parsed as unsigned first, so negative delays
        // are refused.
        auto ms = [&](int& into) {
            std::optional<uint32_t> n;
            if (!number(n)) return false;
            into = int(*n);
            return true;
        };
        uint64_t h = 0;
        if (a == "--print-pty") {
            out.print_pty = true;
        } else if (a == "--mode") {
            if (!value()) return false;
            // The comma expression sets err and then yields false, the same pattern every refusing
            // branch uses.
            if (v != "app" && v != "boot") return err = "--mode needs app or boot", false;
            cfg.start = v == "boot" ? SimConfig::Start::BOOT : SimConfig::Start::APP;
        } else if (a == "--model") {
            if (!value()) return false;
            if (v == "maple")
                cfg.chip_id = 0x10008686;
            else if (v == "cedar")
                cfg.chip_id = 0x1000B686;
            else if (v == "unknown")
                cfg.chip_id = 0x10001234;
            else
                return err = "unknown model " + v, false;
        } else if (a == "--chip-id") {
            if (!value()) return false;
            if (!parse_hex(v, h) || h > 0xFFFFFFFFu) return err = "bad --chip-id", false;
            cfg.chip_id = uint32_t(h);
        } else if (a == "--mac") {
            if (!value()) return false;
            // The length check refuses the shorter strings parse_hex would take. Bytes go most
            // significant first: "00158D0001234567" gives mac[0]=0x00, mac[2]=0x8D, mac[7]=0x67.
            if (v.size() != 16 || !parse_hex(v, h)) return err = "--mac needs 16 hex digits", false;
            for (int k = 0; k < 8; ++k)
                cfg.mac[k] = uint8_t(h >> (56 - 8 * k));
        } else if (a == "--no-pace") {
            cfg.pace = false;
        } else if (a == "--any-baud") {
            cfg.strict_baud = false;
        } else if (a == "--erase-ms") {
            std::optional<uint32_t> n;
            if (!number(n)) return false;
            cfg.erase_ms = *n;
        } else if (a == "--fault") {
            // repeat is saved and put back around the parse, so --fault-repeat takes effect
            // whether it comes before or after --fault.
            bool repeat = cfg.fault.repeat;
            if (!value()) return false;
            if (!BootFault::parse(v, cfg.fault)) return err = "bad --fault", false;
            cfg.fault.repeat = repeat;
        } else if (a == "--fault-repeat") {
            cfg.fault.repeat = true;
        } else if (a == "--late-ms") {
            // Held until the loop ends and applied to cfg.fault last, so the value wins over
            // whatever a later --fault parse set.
            if (!number(late)) return false;
        } else if (a == "--realtime") {
            out.realtime = true;
        } else if (a == "--dump-flash") {
            if (!value()) return false;
            out.dump_flash = v;
        } else if (a == "--messages") {
            if (!value()) return false;
            // Engaged even when every item is "none", so naming kinds always turns the demo mix
            // off.
            kinds.emplace();
            std::stringstream ss(v);
            std::string k;
            while (std::getline(ss, k, ','))
                if (k != "none") {
                    if (!AppSim::valid_kind(k)) return err = "unknown message kind " + k, false;
                    kinds->push_back(k);
                }
        } else if (a == "--interval") {
            if (!value()) return false;
            char* end = nullptr;
            double d = std::strtod(v.c_str(), &end);
            // !(d > 0) also refuses NaN; "0", "-5" and "10x" all fail, while fractions such as
            // "2.5" pass.
            if (!end || *end || !(d > 0)) return err = "bad --interval", false;
            interval = d;
        } else if (a == "--seed") {
            if (!number(seed)) return false;
        } else if (a == "--nodes") {
            if (!number(nodes)) return false;
            // The range is checked only after the parse, so "0" and "121" get this message rather
            // than "bad --nodes".
            if (*nodes < 1 || *nodes > 120) return err = "--nodes needs 1 to 120", false;
        } else if (a == "--drop-every") {
            if (!number(drop)) return false;
        } else if (a == "--missing") {
            if (!number(missing)) return false;
        } else if (a == "--junk") {
            if (!number(junk)) return false;
        } else if (a == "--legacy-boards") {
            legacy = true;
        } else if (a == "--events") {
            events = true;
        } else if (a == "--mag-states") {
            mags = true;
        } else if (a == "--extremes") {
            extremes = true;
        } else if (a == "--plain") {
            plain = true;
        } else if (a == "--rx-log") {
            if (!value()) return false;
            cfg.rx_log = v;
        } else if (a == "--tx-log") {
            if (!value()) return false;
            cfg.tx_log = v;
        } else if (a == "--control") {
            cfg.control = true;
        } else if (a == "--link") {
            if (!value()) return false;
            // The process id makes the auto name distinct for each running simulator, e.g.
            // "orbbench-sim-4321".
            if (v == "auto") v = "orbbench-sim-" + std::to_string(::getpid());
            if (v.rfind("/dev/", 0) != 0) v = "/dev/" + v;
            // After "/dev/" is prefixed, the name must be non-empty and hold no further slash:
            // "ttyX" gives "/dev/ttyX", while "a/b" and "/dev/" fail.
            if (v.size() <= 5 || v.find('/', 5) != std::string::npos)
                return err = "--link needs a name inside /dev", false;
            cfg.link = v;
        } else if (a == "--no-interactive") {
            cfg.menu.enabled = false;
        } else if (a == "--banner-delay") {
            if (!ms(cfg.menu.banner_delay_ms)) return false;
        } else if (a == "--banner-split") {
            if (!ms(cfg.menu.banner_split_ms)) return false;
        } else if (a == "-h" || a == "--help") {
            out.help = true;
        } else if (a == "--version") {
            out.version = true;
        } else {
            return err = "unknown option " + a, false;
        }
    }

    // The demo mix unless the kinds are named; named kinds come plain, one node each.
    AppConfig app = kinds ? AppConfig{} : AppConfig::demo();
    // A named kind list gets one node, but --nodes still overrides this further down.
    if (kinds) {
        app.kinds = *kinds;
        app.nodes = 1;
    }
    // The oddities are cleared before the explicit options are applied, so "--plain --junk 5"
    // keeps only the junk lines.
    if (plain) {
        app.events = app.mag_states = app.extremes = false;
        app.drop_every = app.missing_every = app.junk_every = 0;
    }
    if (interval) app.interval_ms = *interval;
    if (seed) app.seed = *seed;
    if (nodes) app.nodes = int(*nodes);
    if (drop) app.drop_every = *drop;
    if (missing) app.missing_every = *missing;
    if (junk) app.junk_every = *junk;
    // Set outright, not combined with the base: the legacy form is on only with --legacy-boards,
    // even in the demo mix.
    app.legacy_boards = legacy;
    // OR keeps what the base mix already has on, so these flags can only switch an oddity on,
    // never off.
    app.events = app.events || events;
    app.mag_states = app.mag_states || mags;
    app.extremes = app.extremes || extremes;
    cfg.app = app;
    // Set after cfg.fault is final, so the late time holds whichever order --fault and --late-ms
    // came in.
    if (late) cfg.fault.late_ms = *late;
    return true;
}

} // namespace ORBSIM
