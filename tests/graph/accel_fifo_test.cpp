/*
 * Tests AccelFifo by feeding it packets, raw payloads or samples and checking its queues, display
 * state and files. add_packet and take_payload put timed samples and gap markers into a slot's
 * incoming queue. pace moves them into history once the tick reaches their sample times.
 * update_window, next_length and the zoom calls choose the samples the spectrum is taken from.
 * export_snapshot writes those samples to CSV. The helpers here build payloads, push demo samples
 * straight into history, and point the global log directory at a temporary folder for the length
 * of a test.
 */
#include "firmware/cwd.h"
#include "graph/accel_fifo.h"
#include "protocol/fmt_compose.h"
#include "tests/support/test_support.h"
#include "util/systime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace ORB;

namespace {

// Drops a trailing '\r' so a CRLF file compares like an LF one; a file that cannot be opened gives
// an empty vector, because the first getline already fails.
std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(f, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

// Builds one volt record and then n 16-bit triples; x rises by one per sample while y and z stay
// fixed, and uint16_t(-50) keeps the two's-complement bits of -50. With n = 0 only the volt record
// is present, which take_payload refuses.
std::vector<uint8_t> motion_packet(uint32_t addr, uint16_t seq, int n, int16_t x0 = 100) {
    ORBFMT::PodComposer b(0x81000000u, 150, seq, addr, 3, 3, true);
    b.volt(3000);
    for (int i = 0; i < n; ++i)
        b.u16(0x04, uint8_t(0x40 | i), {uint16_t(x0 + i), uint16_t(-50), uint16_t(1000)});
    return b.payload();
}

// The last header byte is the sample count the payload announces, and it need not match the number
// of samples actually appended, so a short payload can be built.
std::vector<uint8_t> tag_packet(uint32_t addr, uint16_t seq, uint8_t count, int samples) {
    ORBFMT::DataAppPROBE d;
    d.u32addr_rcv = 0x81000000u;
    d.u8lqi = 100;
    d.u16seq = seq;
    d.u32addr_src = addr;
    d.u8lid_src = 1;
    d.u8sns_type = 0x35;
    d.u8volt_code = 100;
    const uint8_t head[6] = {0, 0, 0, 0, 0x10, count};
    for (uint8_t b : head)
        d.data.push_back(b);
    for (int k = 0; k < samples; ++k)
        for (int16_t v : {int16_t(10 * k), int16_t(-20), int16_t(1000)}) {
            // Big-endian, high byte first: for k = 1, x = 10 gives 0x00, 0x0A and y = -20 gives
            // 0xFF, 0xEC.
            d.data.push_back(uint8_t(uint16_t(v) >> 8));
            d.data.push_back(uint8_t(v));
        }
    return ORBFMT::compose_probe(d);
}

// Samples straight into the history, as pacing would put them.
void fill(AccelFifo& f, uint32_t id, int n, uint32_t t0 = 1000) {
    // .first is the slot index, -1 when there is none; the ASSERT returns from fill before any
    // slot is indexed.
    const int slot = f.locate_data_buffer(id, true).first;
    ASSERT_GE(slot, 0);
    for (int i = 0; i < n; ++i) {
        XYZT s = AccelFifo::demo_sample(i, t0);
        f.slots[size_t(slot)]->history.push_force(s);
        // total is bumped by hand to stay in step with history, because these samples skip
        // add_packet and pace.
        ++f.slots[size_t(slot)]->total;
    }
}

// Copies the global log directory, empties it with redim(0) and writes the temporary path in; the
// destructor puts the copy back, so later tests do not log into a deleted folder.
struct LogDir {
    orbtest::TempDir dir;
    WBuf saved;
    LogDir() {
        saved = the_cwd._dir_log;
        the_cwd._dir_log.redim(0);
        the_cwd._dir_log << dir.str().c_str();
    }
    ~LogDir() { the_cwd._dir_log = saved; }
};

} // namespace

// The expected period is the millisecond spacing of the ticks times 1024 over the sample count:
// 100 ms for 10 samples gives 10240, and 50 ms for 16 gives 50 * 1024 / 16 = 3200. Fewer than two
// ticks, or a spacing above 2000, leaves 10240. In the wrap case unsigned subtraction still yields
// 100.
TEST(AccelFifo, SamplePeriodEstimate) {
    struct Case {
        std::vector<uint32_t> ticks;
        int samples;
        uint32_t period;
    } cases[] = {
        {{1000}, 10, 10240},
        {{1000, 1100}, 10, 10240},
        {{1000, 1100, 1200}, 10, 10240},
        {{1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900}, 10, 10240},
        {{0, 100, 2200, 2300}, 10, 10240},
        {{0, 2000}, 10, 204800}, // a difference of 2000 still counts
        {{0, 2001}, 10, 10240},  // 2001 does not
        {{0, 50, 100}, 16, 3200},
        {{4294967246u, 50}, 10, 10240}, // across the tick's wrap
    };
    for (const auto& c : cases) {
        // A fresh queue for each case keeps ticks from one case out of the next; only the value
        // after the last tick is checked.
        ORBUTILS::FixedQueue<uint32_t, false> q(AccelFifo::PKT_TICKS);
        uint32_t p = 0;
        for (uint32_t t : c.ticks)
            p = AccelFifo::assume_sample_period_us(q, t, c.samples);
        EXPECT_EQ(p, c.period) << c.ticks.size() << " ticks, last " << c.ticks.back();
    }
}

TEST(AccelFifo, SampleTimesSpreadOverThePeriod) {
    AccelFifo f;
    f.logging = false;
    int16_t x[10] = {}, y[10] = {}, z[10] = {};
    // Two earlier packets 100 ms apart make the period 10240.
    f.add_packet(0x82000030, 49800, 1, x, y, z, 10);
    f.add_packet(0x82000030, 49900, 2, x, y, z, 10);
    // The return value is the slot of the node, 0 for the first one seen.
    ASSERT_EQ(f.add_packet(0x82000030, 50000, 3, x, y, z, 10), 0);
    auto& in = f.slots[0]->incoming;
    for (int k = 0; k < 10; ++k) {
        // Indices start at 20 because the two earlier packets already queued 20 samples. The 10240
        // period spaces the samples 10 ms apart, beginning at the packet tick itself: 50000, 50010
        // … 50090.
        EXPECT_EQ(in.peek(uint16_t(20 + k)).t_smpl, 50000u + 10u * uint32_t(k));
        EXPECT_EQ(in.peek(uint16_t(20 + k)).t_pkt, 50000u);
    }
}

TEST(AccelFifo, SequenceBreaksMakeGapMarkers) {
    AccelFifo f;
    f.logging = false;
    int16_t v[4] = {1, 2, 3, 4};
    // Counts every gap entry in the whole incoming queue, not just those of the latest packet.
    auto gaps = [&] {
        int g = 0;
        auto& in = f.slots[0]->incoming;
        for (uint16_t i = 0; i < in.size(); ++i)
            g += in.peek(i).gap() ? 1 : 0;
        return g;
    };
    f.add_packet(0x10, 65534, 65534, v, v, v, 4); // the first packet starts a run
    EXPECT_EQ(gaps(), 0);
    EXPECT_EQ(f.slots[0]->sqt, 0);
    f.add_packet(0x10, 65535, 65535, v, v, v, 4);
    f.add_packet(0x10, 65536, 0, v, v, v, 4); // 65535 -> 0 is unbroken
    EXPECT_EQ(gaps(), 0);
    // sqt counts unbroken packets after the first one: 0, then 1, then 2.
    EXPECT_EQ(f.slots[0]->sqt, 2);
    f.add_packet(0x10, 65537, 2, v, v, v, 4);
    // Sequence 1 is missing, so four gap markers go in at indices 12–15, after the 12 samples
    // already queued, and sqt drops back to 0.
    EXPECT_EQ(gaps(), 4);
    EXPECT_EQ(f.slots[0]->sqt, 0);
    EXPECT_TRUE(f.slots[0]->incoming.peek(12).gap());
    EXPECT_FALSE(f.slots[0]->incoming.peek(16).gap());
}

TEST(AccelFifo, PauseHoldsIncomingAndResumeCatchesUp) {
    LogDir dir;
    AccelFifo f;
    f.paused = true;
    int16_t v[1] = {5};
    // Every sample time here (1000 to 2280) is at or before tick 3000, so after the resume one
    // pace can release the whole queue.
    for (int i = 0; i < 1281; ++i)
        f.add_packet(0x82000030, 1000 + uint32_t(i), uint16_t(i), v, v, v, 1);
    f.pace(3000);
    EXPECT_EQ(f.slots[0]->incoming.size(), AccelFifo::INCOMING);
    // While paused, pace moves nothing into history and incoming stops at its INCOMING size.
    EXPECT_EQ(f.slots[0]->history.size(), 0);
    f.slots[0]->log->flush();
    // One column line, five info lines and one line per packet: logging continues while paused.
    EXPECT_EQ(read_lines(f.slots[0]->log->full_path()).size(), 1u + 5u + 1281u);
    f.paused = false;
    EXPECT_TRUE(f.pace(3000));
    EXPECT_EQ(f.slots[0]->incoming.size(), 0);
    EXPECT_EQ(f.slots[0]->history.size(), AccelFifo::INCOMING);
}

TEST(AccelFifo, PacingWaitsForSampleTimes) {
    AccelFifo f;
    f.logging = false;
    int16_t v[10] = {};
    f.add_packet(1, 1000, 0, v, v, v, 10); // period 10240: 1000, 1010 ... 1090
    // The sample times are 1000 … 1090; at 1045 the five from 1000 to 1040 are due, and at 1090
    // the last one is included, so a sample is due at its own time.
    f.pace(1045);
    EXPECT_EQ(f.slots[0]->history.size(), 5);
    f.pace(1090);
    EXPECT_EQ(f.slots[0]->history.size(), 10);
}

// Two samples at 20000 and 20010 reach history at P+100. Pacing at P+3000 adds nothing, P+3001
// adds four gap markers, and P+6000 adds none again, so one silence is marked once.
TEST(AccelFifo, SilenceAddsMarkersOnce) {
    AccelFifo f;
    f.logging = false;
    int16_t v[2] = {};
    const uint32_t P = 20000;
    f.add_packet(1, P, 0, v, v, v, 2);
    f.pace(P + 100);
    ASSERT_EQ(f.slots[0]->history.size(), 2);
    f.pace(P + 3000);
    EXPECT_EQ(f.slots[0]->history.size(), 2);
    f.pace(P + 3001);
    EXPECT_EQ(f.slots[0]->history.size(), 6);
    EXPECT_TRUE(f.slots[0]->history.peek(5).gap());
    f.pace(P + 6000);
    EXPECT_EQ(f.slots[0]->history.size(), 6);
}

// fft_len cycles 64 → 128 → 256 → 64 and bar_w follows as 4, 2, 1. Moving to 256 cuts zoom 4 down
// to 2, and zoom_in cannot raise it there. At 64, zoom_in leaves zoom at 4, and zoom_out leaves it
// at 1.
TEST(AccelFifo, TransformLengthAndZoomLimits) {
    AccelFifo f;
    f.zoom = 4;
    f.next_length();
    EXPECT_EQ(f.fft_len, 128);
    EXPECT_EQ(f.bar_w, 2);
    EXPECT_EQ(f.zoom, 4);
    f.next_length();
    EXPECT_EQ(f.fft_len, 256);
    EXPECT_EQ(f.bar_w, 1);
    EXPECT_EQ(f.zoom, 2);
    f.zoom_in();
    EXPECT_EQ(f.zoom, 2);
    f.next_length();
    EXPECT_EQ(f.fft_len, 64);
    EXPECT_EQ(f.bar_w, 4);
    f.zoom = 4;
    f.zoom_in();
    EXPECT_EQ(f.zoom, 4);
    f.zoom = 1;
    f.zoom_out();
    EXPECT_EQ(f.zoom, 1);
}

// 40 samples are fewer than fft_len 64, so no window is taken and offset resets to 0.
TEST(AccelFifo, WindowNeedsEnoughSamplesAndHolds) {
    AccelFifo f;
    f.logging = false;
    fill(f, 1, 40);
    f.offset = 7;
    f.update_window(5000);
    EXPECT_EQ(f.offset, 0);
    EXPECT_FALSE(f.window_full);
    EXPECT_FALSE(f.hold);

    AccelFifo g;
    g.logging = false;
    fill(g, 1, 100);
    g.update_window(5000);
    ASSERT_TRUE(g.window_full);
    g.next_length();                                   // 128 of 100 stored: no new window
    g.window.assign(64, AccelFifo::demo_sample(1, 1)); // a window taken earlier
    g.window_tick = 5000;
    // With 128 wanted and only 100 stored, the window taken at 5000 is held while less than 10000
    // has passed. At exactly +10000 the hold ends and the window is emptied.
    g.update_window(5000 + 9999);
    EXPECT_TRUE(g.hold);
    g.update_window(5000 + 10000);
    EXPECT_FALSE(g.hold);
    EXPECT_TRUE(g.window.empty());
}

TEST(AccelFifo, ScrollKeepsAWindowOfSamples) {
    AccelFifo f;
    f.logging = false;
    fill(f, 1, 100);
    // 100 samples less a 64-sample window gives a highest offset of 36. Scrolling past either end
    // clamps to 36 or to 0.
    f.scroll(500);
    EXPECT_EQ(f.offset, 36);
    f.scroll(-100);
    EXPECT_EQ(f.offset, 0);
}

TEST(AccelFifo, DemoSamples) {
    struct {
        int i, x, y, z;
    } cases[] = {
        {0, 875, 0, -1250},    {1, 945, 368, -1104},     {3, 777, -356, -886},
        {9, 1764, 321, -1413}, {511, 1545, -381, -1391},
    };
    for (const auto& c : cases) {
        const XYZT s = AccelFifo::demo_sample(c.i, 7000);
        EXPECT_EQ(s.x, c.x) << c.i;
        EXPECT_EQ(s.y, c.y) << c.i;
        EXPECT_EQ(s.z, c.z) << c.i;
        // Sample times are t0 + 10·i and every packet time is t0. The x, y and z values are fixed
        // expected outputs.
        EXPECT_EQ(s.t_smpl, 7000u + 10u * uint32_t(c.i));
        EXPECT_EQ(s.t_pkt, 7000u);
    }
}

// window_freq gives the rate in hundredths of a hertz, so 10000 means 100 Hz. Peak bin k maps to
// f100·k/len; at len 64, bin 4 gives 625, which is 6.25 Hz. The search skips bin 0 and stops below
// len/2.
TEST(AccelFifo, DemoSpectrumPeaks) {
    struct {
        int len;
        double mag[3];
    } cases[] = {{64, {0.19, 0.23, 0.15}}, {128, {0.24, 0.19, 0.19}}, {256, {0.24, 0.19, 0.19}}};
    for (const auto& c : cases) {
        AccelFifo f;
        f.logging = false;
        fill(f, AccelFifo::DEMO_ID, 512, 7000);
        // fft_len starts at 64, so this loop does nothing for the first case.
        while (f.fft_len != c.len)
            f.next_length();
        f.update_window(9000);
        ASSERT_TRUE(f.window_full);
        uint32_t f100 = 0;
        ASSERT_TRUE(f.window_freq(f100));
        EXPECT_EQ(f100, 10000u);
        ASSERT_TRUE(f.compute_spectrum());
        const uint32_t expect_hz[3] = {625, 2500, 625};
        for (int a = 0; a < 3; ++a) {
            const double* m = f.spectrum_axis(a);
            int peak = 1;
            for (int k = 1; k < c.len / 2; ++k)
                if (m[k] > m[peak]) peak = k;
            EXPECT_EQ(uint64_t(f100) * uint64_t(peak) / uint64_t(c.len), expect_hz[a])
                << c.len << " axis " << a;
            char buf[16];
            std::snprintf(buf, sizeof buf, "%1.2f", m[peak]);
            char want[16];
            std::snprintf(want, sizeof want, "%1.2f", c.mag[a]);
            // Magnitudes are compared as two-decimal text, so tiny floating-point differences do
            // not fail the test.
            EXPECT_STREQ(buf, want) << c.len << " axis " << a;
        }
    }
}

TEST(AccelFifo, NodeSlotsAndDemoWhenFull) {
    AccelFifo f;
    f.logging = false;
    for (uint32_t id = 1; id <= 4; ++id)
        EXPECT_EQ(f.locate_data_buffer(id, false).first, int(id - 1));
    EXPECT_EQ(f.cur, 0); // the first node is displayed, later ones are not
    EXPECT_EQ(f.locate_data_buffer(5, false).first, -1);
    EXPECT_EQ(f.put_demo_data(1000), -1);
    f.next_node();
    EXPECT_EQ(f.cur, 1);
    f.cur = 3;
    f.next_node();
    // next_node wraps from slot 3 back to 0.
    EXPECT_EQ(f.cur, 0);
}

TEST(AccelFifo, LogFileHeaderAndFirstLine) {
    LogDir dir;
    AccelFifo f;
    int16_t x[1] = {875}, y[1] = {0}, z[1] = {-1250};
    const uint32_t P = 123456;
    ASSERT_EQ(f.add_packet(0x82000050, P, 7, x, y, z, 1), 0);
    auto& log = *f.slots[0]->log;
    log.flush();
    const std::string path = log.full_path();
    EXPECT_NE(path.find("accel_82000050_"), std::string::npos);
    const auto lines = read_lines(path);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "#,T_PKT[ms],SEQ,T_SMPL[ms],X[G],Y[G],Z[G],Label,Info");
    EXPECT_EQ(lines[1], ",,,,,,,ModuleSID,82000050");
    EXPECT_EQ(lines[2].rfind(",,,,,,,Tick[ms],", 0), 0u);
    EXPECT_EQ(lines[5].rfind(",,,,,,,Time_Msec_part,", 0), 0u);
    // The first sample's time equals the packet tick, and raw values print divided by 1000 with
    // three decimals: 875 becomes 0.875.
    EXPECT_EQ(lines[6], "1,123456,7,123456,0.875,0.000,-1.250");

    // Back within the same second: a second file, not the first one appended to.
    AccelFifo g;
    g.add_packet(0x82000050, P, 7, x, y, z, 1);
    EXPECT_NE(std::string(g.slots[0]->log->full_path()), path);
    // A log opened in the same second gets a _2.csv name instead of appending to the first file.
    EXPECT_NE(std::string(g.slots[0]->log->full_path()).find("_2.csv"), std::string::npos);
}

TEST(AccelFifo, SnapshotWithFullWindow) {
    LogDir dir;
    AccelFifo f;
    f.logging = false;
    fill(f, AccelFifo::DEMO_ID, 512, 7000);
    f.update_window(9000);
    ASSERT_TRUE(f.window_full);
    OrbLogFile file("acc_snap_", "csv", true);
    ASSERT_TRUE(f.export_snapshot(file, 9000));
    const auto lines = read_lines(file.full_path());
    // One column line plus 512 sample lines; the window is the last 64 samples, so it starts at
    // sample 512 − 64 + 1 = 449.
    ASSERT_EQ(lines.size(), 513u);
    EXPECT_EQ(lines[0], "#,T_PKT[ms],SEQ,T_SMPL[ms],X[G],Y[G],Z[G],FD#,Hz,X,Y,Z,Label,Info");
    EXPECT_EQ(lines[1], "1,7000,0,7000,0.875,0.000,-1.250,,,,,,ModuleSID,863ABCDE");
    EXPECT_NE(lines[6].find(",Samples,512"), std::string::npos);
    EXPECT_NE(lines[7].find(",FD_Len,64"), std::string::npos);
    EXPECT_NE(lines[8].find(",FD_Start#,449"), std::string::npos);
    EXPECT_NE(lines[9].find(",FD_Freq[Hz],100.00"), std::string::npos);
    EXPECT_EQ(lines[10].substr(lines[10].size() - 2), ",,");
    EXPECT_NE(lines[448].find(",,,,,,,"), std::string::npos); // line 448: before the window
    EXPECT_EQ(lines[449].find("449,"), 0u);
    EXPECT_NE(lines[449].find(",DC,0,"), std::string::npos);
    EXPECT_NE(lines[453].find(",4,6.25,0.189,0.000,0.148"), std::string::npos) << lines[453]; // the X peak
    EXPECT_NE(lines[480].find(",31,48.44,"), std::string::npos);
    EXPECT_EQ(lines[481].substr(lines[481].size() - 7), ",,,,,,,") << lines[481];
    // The last sample is i = 511, with a sample time of 7000 + 5110 = 12110.
    EXPECT_EQ(lines[512].find("512,7000,511,12110,1.545,-0.381,-1.391,,,,,,,"), 0u);

    // A second snapshot in the same second gets its own name.
    OrbLogFile again("acc_snap_", "csv", true);
    ASSERT_TRUE(f.export_snapshot(again, 9000));
    EXPECT_NE(std::string(again.full_path()), std::string(file.full_path()));
}

TEST(AccelFifo, SnapshotWhileHoldingAndWithGaps) {
    LogDir dir;
    AccelFifo f;
    f.logging = false;
    fill(f, 1, 100);
    for (int i = 0; i < 4; ++i)
        f.slots[0]->history.push_force(XYZT{});
    f.window.assign(64, AccelFifo::demo_sample(1, 1));
    f.window_tick = 8000;
    f.update_window(9000);
    // A window taken at 8000 is still held at 9000, so no FD columns are written.
    ASSERT_TRUE(f.hold);
    OrbLogFile file("acc_snap_", "csv", true);
    ASSERT_TRUE(f.export_snapshot(file, 9000));
    const auto lines = read_lines(file.full_path());
    ASSERT_EQ(lines.size(), 513u);
    EXPECT_EQ(lines[1], "1,"
                        ",,,,,"
                        ",,,,,,ModuleSID,00000001");
    EXPECT_NE(lines[6].find(",Samples,104"), std::string::npos);
    EXPECT_EQ(lines[7], "7,"
                        ",,,,,"
                        ",,,,,"
                        ",,"); // no FD pairs while holding
    EXPECT_EQ(lines[512], "512,"
                          ",,,,,"
                          ",,,,,"
                          ",,"); // a gap marker
    EXPECT_EQ(lines[508].find("508,1000,99,"), 0u);
}

TEST(AccelFifo, NothingDisplayedWritesNothing) {
    LogDir dir;
    AccelFifo f;
    OrbLogFile file("acc_snap_", "csv", true);
    // Nothing is displayed, so the call fails before any file is created and the folder stays
    // empty.
    EXPECT_FALSE(f.export_snapshot(file, 1));
    EXPECT_TRUE(std::filesystem::is_empty(dir.dir.path()));
}

TEST(AccelFifo, PayloadsWithoutUsableSamples) {
    AccelFifo f;
    f.logging = false;
    std::string msg;
    auto take = [&](const std::vector<uint8_t>& p) {
        return f.take_payload(p.data(), uint16_t(p.size()), 5000, msg);
    };
    // A payload without samples returns -1 and leaves no slot behind. Otherwise the return value
    // is the slot index, which the later calls check as 0 and 1.
    EXPECT_EQ(take(motion_packet(0x82000030, 1, 0)), -1); // no samples: no slot either
    EXPECT_EQ(f.slots[0], nullptr);
    // A sensor tag announcing 40 samples with room for 1.
    ASSERT_EQ(take(tag_packet(0x81234567, 9, 40, 1)), 0);
    EXPECT_NE(msg.find(":M=10:Ct=40"), std::string::npos) << msg;
    EXPECT_EQ(f.slots[0]->incoming.size(), 1);
    // The one sample present is decoded as 0, -20, 1000, although the payload announced 40.
    EXPECT_NE(msg.find("/    0,  -20, 1000"), std::string::npos) << msg;
    EXPECT_EQ(take(tag_packet(0x81234567, 10, 0, 1)), -1);
    // A motion board with its no-data-information flag set counts.
    ASSERT_EQ(take(motion_packet(0x82000030, 5, 16)), 1);
    EXPECT_NE(msg.find(":POD=3"), std::string::npos) << msg;
    EXPECT_NE(msg.find(":SAMPLES=16"), std::string::npos) << msg;
    EXPECT_NE(msg.find(":SQT=0"), std::string::npos) << msg;
    EXPECT_EQ(f.slots[1]->incoming.size(), 16);
    take(motion_packet(0x82000030, 6, 16));
    EXPECT_NE(msg.find(":SQT=1"), std::string::npos) << msg;
}
