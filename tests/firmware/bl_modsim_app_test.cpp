// The simulated network's traffic decodes with the workbench's own parser and packet
// decoders into what its options asked for; the parent answers the 0x80 and 0x90 commands;
// the boot loader frame scanner finds requests among other bytes.
#include "protocol/fmt.h"
#include "protocol/fmt_pod.h"
#include "protocol/sercmd_ascii.h"
#include "tools/modsim/appsim.h"
#include "tools/modsim/bootsim.h"
#include "tools/modsim/options.h"
#include "util/systime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <sstream>

namespace {

using ORBSIM::AppConfig;
using ORBSIM::AppSim;
using Pkt = std::shared_ptr<ORBFMT::OrbPacket>;

// One line from the simulator together with what the workbench's own parser and packet decoders
// made of it.
struct Line {
    ORBSIM::TxMsg msg;
    uint8_t result = 0; // the parser's result at the line end: 0x80 good, 0x82 bad checksum
    Pkt pkt;            // for a good line; empty when no kind was recognised
};

// Feeds one line through the workbench's parser and decoders.
Line decode(const ORBSIM::TxMsg& m) {
    static ORBSYS::ManualClock clock(1000); // a decoded packet carries a non-zero tick
    // A fresh parser for each line, so a bad or unfinished line cannot leave state behind that
    // spoils the next one.
    ORBSERCMD::AsciiParser parser(256);
    Line l{m, 0, {}};
    for (char ch : m.line) {
        uint8_t r = parser._u8Parse(uint8_t(ch));
        // Keeps only the first end-of-line result, so a later byte's result cannot overwrite it.
        if (r >= 0x80 && !l.result) l.result = r;
    }
    // Only a good line is decoded; for an unrecognised kind `newOrbPacket` leaves `pkt` empty,
    // which the junk test relies on.
    if (l.result == 0x80)
        l.pkt = ORBFMT::newOrbPacket(parser.get_buf().data(), uint16_t(parser.get_buf().size()));
    return l;
}

// Runs the simulated network for `ms` milliseconds and decodes every line.
std::vector<Line> run(const AppConfig& cfg, int ms = 10000) {
    // A fixed start time, so every run asks `due` for the same instants.
    const auto t0 = AppSim::Clock::time_point{} + std::chrono::hours(1);
    AppSim app(cfg, t0);
    std::vector<Line> out;
    // Polls at 0, 5, ... ms-5, so a kind due every 100 ms over 1000 ms is caught at 0, 100, ...
    // 900 ms, which gives the 10 lines the kind tests expect.
    for (int i = 0; i < ms; i += 5) {
        for (auto& m : app.due(t0 + std::chrono::milliseconds(i)))
            out.push_back(decode(m));
    }
    return out;
}

// A config holding just these kinds at one shared interval, with every other option left at its
// default.
AppConfig only(std::vector<std::string> kinds, double interval = 100) {
    AppConfig c;
    c.kinds = std::move(kinds);
    c.interval_ms = interval;
    return c;
}

// Unchecked downcast: the line must hold a packet, and that packet must really be a POD packet.
ORBFMT::OrbPacketPod& pod(const Line& l) { return static_cast<ORBFMT::OrbPacketPod&>(*l.pkt); }

// One simulated kind and the packet type, board and data-information flag its decoded lines must
// show.
struct KindCase {
    const char* kind;
    ORBFMT::E_PKT pkt;
    int pcb;          // sensor board kind, 0 for the application packets
    bool no_datainfo; // the flag in its real form
};

class SimKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(SimKinds, DecodeAsTheirKindInTheirRealForm) {
    auto lines = run(only({GetParam().kind}), 1000);
    ASSERT_EQ(lines.size(), 10u);
    for (auto& l : lines) {
        ASSERT_EQ(l.result, 0x80) << l.msg.line;
        ASSERT_TRUE(l.pkt) << l.msg.line;
        EXPECT_EQ(l.pkt->get_type(), GetParam().pkt);
        EXPECT_TRUE(l.pkt->is_valid()) << "rejected by its decoder: " << l.msg.line;
        // The decoded address must match the sender id the simulator reported for that line.
        EXPECT_EQ(l.pkt->get_addr(), l.msg.sid);
        EXPECT_EQ(l.pkt->get_lid(), 1);
        if (GetParam().pcb) {
            EXPECT_EQ(pod(l).u8pcb, GetParam().pcb);
            EXPECT_EQ(pod(l).b_no_datainfo, GetParam().no_datainfo);
            // A data-information record must be found exactly when the flag says one is present.
            EXPECT_EQ(pod(l).query_data_info().first, !GetParam().no_datainfo) << "a data-information record";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SimKinds,
                         ::testing::Values(KindCase{"std", ORBFMT::PKT_ORBWAVE, 0, false},
                                           KindCase{"dio", ORBFMT::PKT_APPPORTS, 0, false},
                                           KindCase{"bridge", ORBFMT::PKT_APPWIRE, 0, false},
                                           KindCase{"tag", ORBFMT::PKT_APPPROBE, 0, false},
                                           KindCase{"mag", ORBFMT::PKT_POD, 1, true},
                                           KindCase{"amb", ORBFMT::PKT_POD, 2, true},
                                           KindCase{"mot", ORBFMT::PKT_POD, 3, true},
                                           KindCase{"evt", ORBFMT::PKT_POD, 4, true},
                                           KindCase{"kip", ORBFMT::PKT_POD, 5, false},
                                           KindCase{"lumo", ORBFMT::PKT_POD, 6, false}),
                         [](const auto& info) { return std::string(info.param.kind); });

// `legacy_boards` turns the no-data-information form of mag, amb and mot (true in the table above)
// into one that carries the record.
TEST(SimBoards, LegacyFormCarriesTheDataInformation) {
    auto cfg = only({"mag", "amb", "mot"});
    cfg.legacy_boards = true;
    for (auto& l : run(cfg, 500)) {
        ASSERT_TRUE(l.pkt && l.pkt->is_valid()) << l.msg.line;
        EXPECT_FALSE(pod(l).b_no_datainfo);
        EXPECT_TRUE(pod(l).query_data_info().first);
    }
}

TEST(SimBoards, PlainValuesAreCompleteAndPlausible) {
    // 2000 ms at 100 ms gives 20 lines of each kind, so `evt_events` reaching 20 means every evt
    // line carries an event.
    auto lines = run(only({"amb", "kip", "mot", "tag", "evt"}), 2000);
    int kip_events = 0, evt_events = 0;
    for (auto& l : lines) {
        ASSERT_TRUE(l.pkt && l.pkt->is_valid()) << l.msg.line;
        if (l.msg.kind == "amb") {
            ORBFMT::PodAmb amb;
            pod(l) >> amb;
            EXPECT_TRUE(amb.complete());
            EXPECT_GT(amb.i16temp, 1000); // 10 to 30 degrees
            EXPECT_LT(amb.i16temp, 3000);
            EXPECT_LE(amb.u16hum, 10000);
        } else if (l.msg.kind == "kip") {
            ORBFMT::OrbKIP kip;
            pod(l) >> kip;
            EXPECT_EQ(kip.u8samples, 10);
            EXPECT_NEAR(kip.z[0], 1000, 25); // 1 g
            if (pod(l).b_has_event) {
                ++kip_events;
                EXPECT_EQ(pod(l).PodEvent::u8id, 1);
            }
        } else if (l.msg.kind == "mot") {
            ORBFMT::PodMot mot;
            pod(l) >> mot;
            EXPECT_EQ(mot.u8samples, 16);
        } else if (l.msg.kind == "tag") { // accelerometer tag: mode, count, X Y Z per sample
            auto& t = static_cast<ORBFMT::OrbPacketAppPROBE&>(*l.pkt);
            EXPECT_EQ(t.u8sns_type, 0x35);
            ASSERT_GE(t.data.size(), 12u);
            // Six header bytes plus six per sample, the sample count at `data[5]`: for example, 2
            // samples make 18 bytes.
            EXPECT_EQ(t.data.size(), 6u + 6u * t.data[5]);
            // Bytes 10 and 11 are read big-endian as a signed 16-bit value; the first sample's
            // values begin at byte 6.
            int z = int16_t(t.data[10] << 8 | t.data[11]);
            EXPECT_NEAR(z, 1000, 25);
        } else if (l.msg.kind == "evt") {
            evt_events += pod(l).b_has_event ? 1 : 0;
        }
    }
    EXPECT_GT(kip_events, 0);
    EXPECT_EQ(evt_events, 20);
}

// Three nodes of two kinds give six sender addresses; each must keep one local id and its own
// sequence.
TEST(SimNetwork, NodesHaveTheirOwnAddressIdAndSequence) {
    auto cfg = only({"std", "kip"});
    cfg.nodes = 3;
    std::map<uint32_t, std::set<uint8_t>> lids;
    std::map<uint32_t, std::vector<uint32_t>> seqs;
    for (auto& l : run(cfg, 3000)) {
        ASSERT_TRUE(l.pkt && l.pkt->is_valid());
        lids[l.pkt->get_addr()].insert(l.pkt->get_lid());
        // A kip line's sequence comes from its decoded packet; a std line's comes from the
        // simulator's message.
        seqs[l.pkt->get_addr()].push_back(l.msg.kind == "kip" ? pod(l).u16seq : l.msg.seq);
    }
    ASSERT_EQ(lids.size(), 6u); // 3 std + 3 kip senders
    std::set<uint8_t> std_ids;
    for (auto& [addr, ids] : lids) {
        EXPECT_EQ(ids.size(), 1u);
        // Addresses whose top byte is 0x81 are taken as the std senders; their ids must be 1 to 3,
        // one per node.
        if (addr >> 24 == 0x81) std_ids.insert(*ids.begin());
    }
    EXPECT_EQ(std_ids, (std::set<uint8_t>{1, 2, 3}));
    for (auto& [addr, s] : seqs) {
        EXPECT_EQ(s.size(), 10u);
        // Each sender counts 1, 2, 3 ... with no gap and no repeat.
        for (size_t i = 0; i < s.size(); ++i)
            EXPECT_EQ(s[i], i + 1) << std::hex << addr;
    }
}

TEST(SimNetwork, DropEveryLeavesSequenceGaps) {
    // 200 ms at 10 ms makes 20 messages; dropping every 4th leaves 15, so the sequence runs 1 2 3
    // 5 6 7 9 ...
    auto cfg = only({"mag"}, 10);
    cfg.drop_every = 4;
    std::vector<uint16_t> seq;
    for (auto& l : run(cfg, 200))
        seq.push_back(pod(l).u16seq);
    ASSERT_EQ(seq.size(), 15u);
    EXPECT_EQ(seq[0], 1);
    EXPECT_EQ(seq[3], 5); // 4 was lost
    EXPECT_EQ(seq[6], 9);
}

TEST(SimNetwork, OdditiesAskedForShowInTheDecodedValues) {
    // 20 ms over 10 s makes 500 lines per kind, enough for every rare oddity to appear.
    auto cfg = only({"mag", "amb", "kip", "lumo"}, 20);
    cfg.events = cfg.mag_states = cfg.extremes = true;
    cfg.missing_every = 5;
    std::set<int> event_ids, mag_states;
    int negative = 0, humid = 0, incomplete = 0;
    for (auto& l : run(cfg, 10000)) {
        ASSERT_TRUE(l.pkt && l.pkt->is_valid()) << l.msg.line;
        auto& p = pod(l);
        if (p.b_has_event) event_ids.insert(p.PodEvent::u8id);
        if (p.u8pcb == 1) {
            ORBFMT::PodMag m;
            p >> m;
            if (m.complete()) mag_states.insert(m.u8mag);
            incomplete += m.complete() ? 0 : 1;
        }
        if (p.u8pcb == 2) {
            ORBFMT::PodAmb a;
            p >> a;
            // A value counts only when its mask bit marks it as present.
            negative += (a.u32mask & 2) && a.i16temp < 0;
            humid += (a.u32mask & 4) && a.u16hum > 10000;
            incomplete += a.complete() ? 0 : 1;
        }
    }
    // Every event id the simulator can produce must appear at least once.
    EXPECT_EQ(event_ids, (std::set<int>{1, 2, 3, 4, 5, 6, 8, 16, 0x21}));
    EXPECT_EQ(mag_states, (std::set<int>{0, 1, 2}));
    EXPECT_GT(negative, 0);
    EXPECT_GT(humid, 0);
    EXPECT_GT(incomplete, 0);
}

// The first run, without junk, must be all good lines; the second turns junk on.
TEST(SimNetwork, JunkIsOfThreeSortsAndOnlyWhenAsked) {
    auto cfg = only({"std", "dio"}, 10);
    for (auto& l : run(cfg, 500))
        ASSERT_TRUE(l.result == 0x80 && l.pkt && l.pkt->is_valid()) << l.msg.line;
    cfg.junk_every = 3;
    std::map<std::string, int> junk;
    // 1000 ms at 10 ms makes 100 lines each of std and dio; with `junk_every` 3 those 200 real
    // lines bring about 66 junk lines, some 22 of each sort.
    for (auto& l : run(cfg, 1000)) {
        if (l.msg.kind == "junk-sum") {
            EXPECT_EQ(l.result, 0x82);
        }
        if (l.msg.kind == "junk-unknown") {
            EXPECT_TRUE(l.result == 0x80 && !l.pkt);
        }
        if (l.msg.kind == "junk-event") {
            ASSERT_TRUE(l.result == 0x80 && l.pkt);
            EXPECT_EQ(l.pkt->get_type(), ORBFMT::PKT_POD);
            EXPECT_FALSE(l.pkt->is_valid()); // an announced event without its record
        }
        ++junk[l.msg.kind];
    }
    EXPECT_EQ(junk["std"] + junk["dio"], 200);
    EXPECT_NEAR(junk["junk-sum"], 22, 1);
    EXPECT_NEAR(junk["junk-unknown"], 22, 1);
    EXPECT_NEAR(junk["junk-event"], 22, 1);
}

TEST(SimNetwork, EachKindKeepsItsOwnRate) {
    // A `@ms` suffix gives a kind its own interval and overrides the shared one: over 1 s std@100
    // sends 10 and kip@25 sends 40.
    auto lines = run(only({"std@100", "kip@25"}, 1000), 1000);
    int std_n = 0, kip_n = 0;
    for (auto& l : lines)
        (l.msg.kind == "kip" ? kip_n : std_n)++;
    EXPECT_NEAR(std_n, 10, 1);
    EXPECT_NEAR(kip_n, 40, 1);
    // woken only every 5 ms, a 1 ms kind still sends its 1,000 messages a second
    EXPECT_EQ(run(only({"std@1"}), 1000).size(), 996u); // those due at 0 ... 995 ms
    // A kind is a known name, optionally followed by `@` and a positive rate; an empty or negative
    // rate and unknown names are refused.
    EXPECT_TRUE(AppSim::valid_kind("kip@100"));
    EXPECT_TRUE(AppSim::valid_kind("tag"));
    EXPECT_FALSE(AppSim::valid_kind("kip@"));
    EXPECT_FALSE(AppSim::valid_kind("kip@-5"));
    EXPECT_FALSE(AppSim::valid_kind("radio"));
}

TEST(SimOptions, ExplicitListIsPlainAndTheDefaultIsTheDemoMix) {
    ORBSIM::CliOptions o;
    std::string err;
    // An explicit message list switches off every default oddity (no events, junk, drops or gaps)
    // and uses one node.
    ASSERT_TRUE(ORBSIM::parse_options({"--messages", "std,kip@200", "--interval", "300"}, o, err)) << err;
    auto& a = o.sim.app;
    EXPECT_EQ(a.kinds, (std::vector<std::string>{"std", "kip@200"}));
    EXPECT_EQ(a.interval_ms, 300);
    EXPECT_EQ(a.nodes, 1);
    EXPECT_FALSE(a.events || a.mag_states || a.extremes || a.legacy_boards);
    EXPECT_EQ(a.junk_every + a.drop_every + a.missing_every, 0u);

    ORBSIM::CliOptions d;
    // Without `--messages` every kind is sent with the demo oddities on, and an explicit `--junk
    // 0` still wins over the default.
    ASSERT_TRUE(ORBSIM::parse_options({"--junk", "0", "--nodes", "5", "--rx-log", "r.txt"}, d, err)) << err;
    EXPECT_EQ(d.sim.app.kinds.size(), AppSim::kind_names().size());
    EXPECT_EQ(d.sim.app.nodes, 5);
    EXPECT_EQ(d.sim.app.junk_every, 0u);
    EXPECT_GT(d.sim.app.drop_every, 0u);
    EXPECT_TRUE(d.sim.app.events && d.sim.app.extremes && d.sim.app.mag_states);
    EXPECT_EQ(d.sim.rx_log, "r.txt");

    ORBSIM::CliOptions p;
    // `--plain` clears the demo oddities while a later `--events` turns events back on; a bare
    // link name gets a `/dev/` prefix.
    ASSERT_TRUE(ORBSIM::parse_options({"--plain", "--events", "--link", "x1"}, p, err)) << err;
    EXPECT_TRUE(p.sim.app.events);
    EXPECT_FALSE(p.sim.app.extremes);
    EXPECT_EQ(p.sim.app.junk_every, 0u);
    EXPECT_EQ(p.sim.link, "/dev/x1");

    // In turn: an unknown kind, zero nodes, negative junk, a link with a slash, an option missing
    // its value, and an unknown option.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--messages", "std,radio"},
                                         {"--nodes", "0"},
                                         {"--junk", "-1"},
                                         {"--link", "a/b"},
                                         {"--interval"},
                                         {"--bogus"}}) {
        ORBSIM::CliOptions x;
        EXPECT_FALSE(ORBSIM::parse_options(bad, x, err)) << bad[0];
    }
}

TEST(SimOptions, HelpListsEveryOptionTheParserTakes) {
    // each "  --name" line of the help is an option the parser accepts (with a value when its
    // line names one)
    std::istringstream help(ORBSIM::kUsage);
    int listed = 0;
    for (std::string line; std::getline(help, line);) {
        // Only lines starting with "  --" or "  -h" are option lines; other help text is skipped.
        if (line.rfind("  --", 0) != 0 && line.rfind("  -h", 0) != 0) continue;
        std::istringstream words(line);
        std::string name, value;
        words >> name >> value;
        // A short form is written as "-h," before its long form; the comma is stripped.
        if (name.back() == ',') name.pop_back();
        std::vector<std::string> args = {name};
        const std::map<std::string, std::string> sample = {{"LIST", "std"},
                                                           {"HEX", "10008686"},
                                                           {"FILE", "/tmp/x"},
                                                           {"NAME|auto", "auto"},
                                                           {"MS", "5"},
                                                           {"N", "2"},
                                                           {"KIND[:TYPE[:SKIP]]", "no-reply"}};
        // The placeholder after the name picks a sample value; `--mac` takes a 16-hex-digit value
        // instead.
        if (sample.count(value)) args.push_back(name == "--mac" ? "0011223344556677" : sample.at(value));
        // A choice placeholder is given its first alternative.
        if (value == "app|boot" || value == "maple|cedar|unknown")
            args.push_back(value.substr(0, value.find('|')));
        ORBSIM::CliOptions o;
        std::string err;
        EXPECT_TRUE(ORBSIM::parse_options(args, o, err)) << line << ": " << err;
        ++listed;
    }
    // A lower bound, so a help text the loop fails to match cannot pass with nothing checked.
    EXPECT_GE(listed, 31);
}

// The parent's answers to a command line sent by the workbench.
std::vector<Line> send(AppSim& app, std::vector<uint8_t> payload) {
    // Frames the payload as an ASCII command line and feeds it byte by byte, collecting and
    // decoding every answer the parent sends.
    std::vector<Line> out;
    for (char ch : ORBSERCMD::ascii_frame(payload.data(), payload.size()))
        for (auto& m : app.feed(uint8_t(ch)))
            out.push_back(decode(m));
    return out;
}

TEST(SimCommands, OutputCommandReachesTheAddressedNodesWhoReport) {
    AppConfig cfg = only({});
    cfg.nodes = 3;
    AppSim app(cfg);
    // outputs 1 and 3 on, all four selected, PWM 1 at 819, the others unchanged
    auto cmd = [](uint8_t dst) {
        return std::vector<uint8_t>{dst,  0x80, 0x01, 0x05, 0x0F, 0x03, 0x33,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    };
    auto r = send(app, cmd(2));
    ASSERT_EQ(r.size(), 1u);
    auto& st = static_cast<ORBFMT::OrbPacketOrbwave&>(*r[0].pkt);
    EXPECT_EQ(st.get_lid(), 2);
    EXPECT_EQ(st.u8DI_state, 0x05);
    EXPECT_EQ(st.u8DI_changed, 0x05);
    // PWM 1 comes from bytes 0x03 0x33, that is 0x0333 = 819.
    EXPECT_EQ(app.outputs().at(2).pwm[0], 819);
    // Node 1 was not addressed, so its outputs are still zero.
    EXPECT_EQ(app.outputs().at(1).di, 0);

    EXPECT_TRUE(send(app, cmd(7)).empty()); // nobody has id 7
    EXPECT_TRUE(send(app, cmd(0)).empty()); // the parent has no outputs to report
    r = send(app, cmd(0x78));               // every child
    ASSERT_EQ(r.size(), 3u);
    std::set<int> ids;
    for (auto& l : r) {
        ids.insert(l.pkt->get_lid());
        auto& s = static_cast<ORBFMT::OrbPacketOrbwave&>(*l.pkt);
        EXPECT_EQ(s.u8DI_state, 0x05);
        // Node 2 already had outputs 0x05 from the first command, so only it reports no change.
        EXPECT_EQ(s.u8DI_changed, s.get_lid() == 2 ? 0 : 0x05);
    }
    EXPECT_EQ(ids, (std::set<int>{1, 2, 3}));
    // All four 0x80 commands are counted, including the two that drew no answer.
    EXPECT_EQ(app.cmd80(), 4u);
}

TEST(SimCommands, LedCommandsSetTheBoardsState) {
    AppSim app(only({}));
    // the Commander's default "on" and "off" forms
    EXPECT_TRUE(send(app, {0x01, 0x90, 0x02, 0x01, 0x03, 0x01, 0x0F, 0x02, 0xFF, 0x00, 0x3C}).empty());
    auto& l = app.leds().at(1);
    EXPECT_TRUE(l.on);
    EXPECT_EQ(l.colour, 3);
    EXPECT_EQ(l.blink, 1);
    EXPECT_EQ(l.brightness, 15);
    // The last two bytes, 0x00 0x3C, give 60 seconds.
    EXPECT_EQ(l.seconds, 60);
    send(app, {0x04, 0x90, 0x02, 0x01, 0x00, 0x00, 0x08, 0x02, 0xFF, 0x01, 0x2C});
    send(app, {0x01, 0x90, 0x01, 0x01, 0x03, 0x01, 0x00});
    EXPECT_FALSE(app.leds().at(1).on);
    EXPECT_EQ(app.leds().at(1).commands, 2u);
    EXPECT_TRUE(app.leds().at(4).on);
    // Bytes 0x01 0x2C give 300 seconds.
    EXPECT_EQ(app.leds().at(4).seconds, 300);
    EXPECT_EQ(app.cmd90(), 3u);
    // a line with a bad checksum counts as received and bad, and does nothing
    for (char ch : std::string(":0190010103010000\r\n"))
        app.feed(uint8_t(ch));
    // Three good command lines plus the one with the bad checksum.
    EXPECT_EQ(app.lines_in(), 4u);
    EXPECT_EQ(app.bad_lines_in(), 1u);
    EXPECT_NE(app.stats_line().find("cmd90=3"), std::string::npos) << app.stats_line();
}

TEST(BlSimScanner, FindsARequestBehindOtherTraffic) {
    // `push` returns true once a whole request ends: a length byte (counting every byte after it),
    // a type, a payload and an XOR checksum over all earlier bytes.
    ORBSIM::FrameScanner sc;
    // ASCII traffic, a lone length byte, then CONNECT (0x27, payload 0x02)
    std::vector<uint8_t> bytes = {':', '7', '8', '\r', '\n', 0x05, 0x03, 0x27, 0x02, 0x03 ^ 0x27 ^ 0x02};
    size_t found_at = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (sc.push(bytes[i], false)) found_at = i;
    // The lone 0x05 claims more bytes than follow it, yet the scanner still finds the frame that
    // starts right after it.
    EXPECT_EQ(found_at, bytes.size() - 1);
    EXPECT_EQ(sc.frame(), (std::vector<uint8_t>{0x03, 0x27, 0x02, 0x03 ^ 0x27 ^ 0x02}));
    // a frame with a bad checksum or an unknown type is not a request
    for (uint8_t b : {0x03, 0x27, 0x02, 0x00, 0x03, 0x55, 0x02, 0x03 ^ 0x55 ^ 0x02})
        EXPECT_FALSE(sc.push(b, false));
}

// With the second argument true the scanner reads frames back to back and does not look for frames
// inside one it is already reading.
TEST(BlSimScanner, RunningBootLoaderTakesFramesOneAfterTheOther) {
    // A write request whose data holds a well-formed smaller frame (length 3, type 0x27):
    // only the whole request may come out.
    std::vector<uint8_t> req = {0x0C, 0x09, 0x00, 0x00, 0x00, 0x00, 0x03, 0x27, 0x02, 0x03 ^ 0x27 ^ 0x02,
                                0x11, 0x22};
    // The checksum is the XOR of every earlier byte, length byte included.
    uint8_t x = 0;
    for (auto b : req)
        x ^= b;
    req.push_back(x);
    ORBSIM::FrameScanner sc;
    // No byte before the last may complete a frame, not even the end of the frame embedded in the
    // data.
    for (size_t i = 0; i + 1 < req.size(); ++i)
        ASSERT_FALSE(sc.push(req[i], true)) << i;
    ASSERT_TRUE(sc.push(req.back(), true));
    EXPECT_EQ(sc.frame(), req);
    // a frame with a bad checksum is dropped whole; the next one is found
    for (uint8_t b : {0x02, 0x25, 0x00})
        EXPECT_FALSE(sc.push(b, true));
    for (uint8_t b : {0x02, 0x25})
        EXPECT_FALSE(sc.push(b, true));
    // The same frame with its correct checksum is found right after the dropped one.
    EXPECT_TRUE(sc.push(0x02 ^ 0x25, true));
}

} // namespace
