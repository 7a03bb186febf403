// The simulator as the program others start: orbbench-modsim --print-pty, its control
// channel, its logs, unplugging and its interactive mode over the line.
#include "bl_pty.h"
#include "protocol/sercmd_ascii.h"
#include "sim_process.h"
#include "tests/firmware/bl_image.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <sys/stat.h>

extern char** environ;

namespace {

using bltest::SimProcess;
using ORB::E_ST_ORBBLP;
using ORB::orb_prog;
using ORB::OrbProg;

// Reads what the module prints for `ms` milliseconds, or until `until` has come (a busy
// machine may hold the simulator up for a while).
std::string read_for(int ms, const char* until = nullptr) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        // Moves the bytes Serial2 has received into the shared queue, then empties the queue, so
        // each call returns only text that arrived during that call.
        ORB::serial_poll_into(Serial2, the_uart_queue);
        for (int c; (c = the_uart_queue.pop_front()) >= 0;)
            got += char(c);
        // The marker is searched in everything gathered so far, so a marker split across two polls
        // still counts; without a marker the loop always waits the full time.
        if (until && got.find(until) != std::string::npos) break;
        // Sleeps 5 ms between polls so the loop does not spin while the simulator has nothing to
        // send.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
}

// Before each test, turns module line control and the progress callback off; after each, resets
// the module while the port is still open and then closes Serial2, so the next test starts with
// the port shut.
class BlModsimExe : public ::testing::Test {
  protected:
    void SetUp() override {
        orb_prog.protocol->set_modctl_enabled(false);
        orb_prog.cb_func = nullptr;
    }
    void TearDown() override {
        orb_prog.protocol->reset_module();
        Serial2.close();
    }
};

TEST_F(BlModsimExe, WritesAnImageThatItsFlashDumpShows) {
    orbtest::TempDir dir;
    std::string dump = dir.str() + "/flash.bin";
    SimProcess sim({"--model", "cedar", "--messages", "std,kip", "--interval", "20", "--dump-flash", dump,
                    "--rx-log", dir.str() + "/rx.log", "--tx-log", dir.str() + "/tx.log"});
    // rfind at position 0 tests only for the prefix: the device path read from the simulator's
    // first output line must start with /dev/.
    ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u) << sim.path;
    ASSERT_TRUE(bltest::open_serial2(sim.path));

    ASSERT_NE(read_for(100).find(":"), std::string::npos); // the application talks first

    ASSERT_TRUE(orb_prog.begin(OrbProg::BL_PROTOCOL_GET_MODULE_INFO));
    ASSERT_GE(bltest::drive(orb_prog, 3000), 0);
    EXPECT_EQ(orb_prog.state, E_ST_ORBBLP::FINISH);
    EXPECT_EQ(orb_prog.model, 2);

    // 4 + 128 × 10 + 3 = 1287 bytes, three past a 4 + 128 k size, so the image ends part-way
    // through a block.
    auto bytes = bltest::image_bytes(4 + 128 * 10 + 3);
    auto file = bltest::open_image(dir, bytes, "APP_CEDAR.BIN");
    ASSERT_TRUE(orb_prog.set_file(file));
    ASSERT_TRUE(orb_prog.begin(OrbProg::BL_PROTOCOL_ERASE_AND_WRITE));
    ASSERT_GE(bltest::drive(orb_prog, 5000), 0);
    EXPECT_EQ(orb_prog.state, E_ST_ORBBLP::FINISH);

    orb_prog.protocol->reset_module(); // back to the application at 115200
    EXPECT_NE(read_for(150).find(":"), std::string::npos);

    // The dump file is read only after stop() has waited for the process to end and it exited with
    // status 0.
    EXPECT_EQ(sim.stop(), 0);
    std::ifstream f(dump, std::ios::binary);
    std::vector<uint8_t> flash((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The dump is the whole flash, 512 × 1024 = 524288 bytes, not just the written image.
    ASSERT_EQ(flash.size(), 512u * 1024);
    EXPECT_TRUE(bltest::flash_holds(flash, bytes));
    // the boot loader's requests and answers are in the logs as frames
    std::ifstream rx(dir.str() + "/rx.log"), tx(dir.str() + "/tx.log");
    std::string rx_text((std::istreambuf_iterator<char>(rx)), {}),
        tx_text((std::istreambuf_iterator<char>(tx)), {});
    EXPECT_NE(rx_text.find(" boot frame 0327"), std::string::npos) << rx_text.substr(0, 400); // speed change
    // Some boot line in the transmit log must hold a frame whose second byte is 28, after any
    // first byte.
    EXPECT_TRUE(std::regex_search(tx_text, std::regex(" boot [0-9A-F]{2}28"))) << tx_text.substr(0, 400);
}

TEST_F(BlModsimExe, InteractiveModeOpensOnPlusPlusPlusAndCloses) {
    SimProcess sim({"--messages", "none"});
    ASSERT_TRUE(bltest::open_serial2(sim.path));
    // Three '+' sent 400 ms apart open the menu; PlusSignsTooFastDoNotOpenTheMenu sends them 50 ms
    // apart and expects no menu, so the gap between presses matters.
    for (int i = 0; i < 3; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ORB::WrtORB('+');
    }
    std::string menu = read_for(3000, "ENTERING CONFIG MODE");
    EXPECT_NE(menu.find("ENTERING CONFIG MODE"), std::string::npos) << menu;
    // Drains the rest of the menu, so the search for the prompt below sees only output that
    // follows 'c'.
    read_for(100); // the rest of the menu

    ORB::WrtORB('c');
    std::string prompt = read_for(3000, "INPUT");
    // Reads 50 ms more after INPUT appears, so the colon that must follow it is also in the
    // string.
    prompt += read_for(50);
    auto at = prompt.find("INPUT");
    ASSERT_NE(at, std::string::npos) << prompt;
    EXPECT_NE(prompt.find(':', at), std::string::npos);
    // Sends 21 and a carriage return; the module's reply must show the value as (21).
    for (char c : std::string("21\r"))
        ORB::WrtORB(c);
    EXPECT_NE(read_for(3000, "(21)").find("(21)"), std::string::npos);

    // 'X' leaves interactive mode, which the module reports with the exit line.
    ORB::WrtORB('X');
    EXPECT_NE(read_for(3000, "!INF EXIT INTERACTIVE MODE.").find("!INF EXIT INTERACTIVE MODE."),
              std::string::npos);
}

TEST_F(BlModsimExe, PlusSignsTooFastDoNotOpenTheMenu) {
    SimProcess sim({"--messages", "none"});
    ASSERT_TRUE(bltest::open_serial2(sim.path));
    for (int i = 0; i < 3; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ORB::WrtORB('+');
    }
    // After 300 ms, not even the start of the menu banner may have come.
    EXPECT_EQ(read_for(300).find("ENTERING"), std::string::npos);
}

// An unopened file gives an empty string, because nothing is copied from its buffer.
std::string file_text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Writes a framed command to the module as the Commander does.
void send_cmd(const std::vector<uint8_t>& payload) {
    // Each character of the ASCII frame goes out as one byte, so the module sees the same line as
    // from the Commander.
    for (char c : ORBSERCMD::ascii_frame(payload))
        ORB::WrtORB(uint8_t(c));
}

TEST_F(BlModsimExe, ControlChannelScriptsTrafficAndReportsCountsAndStates) {
    orbtest::TempDir dir;
    const std::string rx = dir.str() + "/rx.log", tx = dir.str() + "/tx.log";
    SimProcess sim({"--messages", "std", "--interval", "50", "--control", "--link", "auto", "--rx-log", rx,
                    "--tx-log", tx});
    // With --link auto, the path printed on the first line is a link named after the simulator's
    // process id.
    const std::string link = "/dev/orbbench-sim-" + std::to_string(sim.pid());
    ASSERT_EQ(sim.path, link);
    ASSERT_TRUE(bltest::open_serial2(sim.path));
    EXPECT_NE(read_for(300).find(":0181"), std::string::npos); // node 1's status messages

    EXPECT_EQ(sim.ctl("pause"), "OK");
    // The first read drops anything already on its way; the second must then be empty, showing
    // that nothing new is sent while paused.
    read_for(100);
    EXPECT_EQ(read_for(200), "");
    EXPECT_EQ(sim.ctl("send 0102"), "OK");
    EXPECT_EQ(sim.ctl("raw :hello"), "OK");
    // send puts its hex bytes in a line that ends with two more hex digits and CRLF, while raw
    // sends its text as given; both go out in order.
    EXPECT_EQ(read_for(100), ":0102FD\r\n:hello\r\n");

    // 0x80 to node 1: it reports at once; the Commander's LED form sets board 1's LED
    send_cmd({0x01, 0x80, 0x01, 0x03, 0x03, 0x03, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    std::string answer = read_for(150);
    // The answer must be the very first text read, at offset 0, so node 1 answers at once even
    // while paused.
    EXPECT_EQ(answer.rfind(":0181", 0), 0u) << answer;
    send_cmd({0x01, 0x90, 0x02, 0x01, 0x00, 0x00, 0x0F, 0x02, 0xFF, 0x00, 0x3C});
    read_for(100);
    EXPECT_EQ(sim.ctl("outputs"), "OUTPUTS 1=3/819,65535,65535,65535");
    EXPECT_EQ(sim.ctl("leds"), "LEDS 1=on/0/0/15/60");
    std::string stats = sim.ctl("stats");
    // While still paused, the counters show both commands, the two script lines, two received
    // lines with none bad, and the plugged module in its application mode.
    EXPECT_NE(stats.find(" cmd80=1 cmd90=1 script=2 "), std::string::npos) << stats;
    EXPECT_NE(stats.find(" rx=2 rx_bad=0"), std::string::npos) << stats;
    EXPECT_NE(stats.find("mode=app paused=1 plugged=1"), std::string::npos) << stats;
    EXPECT_EQ(sim.ctl("resume"), "OK");
    EXPECT_NE(read_for(200).find(":0181"), std::string::npos);
    // An unknown control command gets an answer that starts with ERR, not OK.
    EXPECT_EQ(sim.ctl("bogus").rfind("ERR", 0), 0u);

    EXPECT_EQ(sim.stop(), 0);
    struct stat st;
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link outlives the simulator";
    // every message sent is in the transmit log with its sender and number
    std::string t = file_text(tx);
    EXPECT_NE(t.find(" std sid=81000038 lid=1 seq=1 :0181"), std::string::npos) << t;
    EXPECT_NE(t.find(" script sid=00000000 lid=0 seq=0 :0102FD\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" answer sid=81000038 lid=1 seq="), std::string::npos) << t;
    // Counts every std and answer line in the transmit log. Stats was taken while paused, and the
    // simulator kept sending after resume, so the log holds at least as many as the std count.
    size_t n_std = 0; // status messages, the answer to 0x80 among them
    for (const char* k : {" std sid=", " answer sid="})
        for (size_t at = t.find(k); at != std::string::npos; at = t.find(k, at + 1))
            ++n_std;
    // Reads the number after the first std= in the stats line; stoul stops at the space that
    // follows it.
    size_t counted = std::stoul(stats.substr(stats.find("std=") + 4));
    EXPECT_GE(n_std, counted);
    // what came in: the two command lines, time-stamped
    std::string r = file_text(rx);
    EXPECT_NE(r.find(" app line :01800103030333FFFFFFFFFFFF"), std::string::npos) << r;
    EXPECT_NE(r.find(" app line :0190020100000F02FF003C20\n"), std::string::npos) << r;
    // Each received line starts with a time stamp, so the log's first character is a digit.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(r[0]))) << r;
}

TEST_F(BlModsimExe, MessagesTheLineCannotTakeAreCountedAndNotLogged) {
    orbtest::TempDir dir;
    const std::string tx = dir.str() + "/tx.log";
    SimProcess sim({"--messages", "std@1", "--control", "--tx-log", tx});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // nobody reads: the line fills
    // Pausing stops new status messages, as the control-channel test shows, so the counts and the
    // log below cover the same set of messages.
    EXPECT_EQ(sim.ctl("pause"), "OK");
    const std::string stats = sim.ctl("stats");
    // Searches for the key with a leading space, so std does not match the end of another key, and
    // returns -1 if the key is missing. For std, strlen + 2 = 5 skips the space, the three letters
    // and the '=' to reach the number.
    auto stat = [&](const char* name) {
        const size_t at = stats.find(std::string(" ") + name + "=");
        return at == std::string::npos ? -1L : std::stol(stats.substr(at + std::strlen(name) + 2));
    };
    const long made = stat("std"), dropped = stat("line_dropped");
    EXPECT_GT(dropped, 0) << stats;
    const std::string t = file_text(tx);
    const long logged = long(std::count(t.begin(), t.end(), '\n'));
    EXPECT_GT(logged, 0);
    // One line per logged message: each message made is either in the log or counted as dropped.
    EXPECT_EQ(logged + dropped, made) << stats;
}

TEST_F(BlModsimExe, UnplugAndPlugBackUnderTheSameName) {
    SimProcess sim({"--messages", "std", "--interval", "50", "--control", "--link", "auto"});
    ASSERT_TRUE(bltest::open_serial2(sim.path));
    EXPECT_NE(read_for(200).find(":0181"), std::string::npos);
    char before[64] = {};
    // readlink does not end the text with a NUL, so the buffer starts zeroed and at most 63 bytes
    // are read into it.
    ASSERT_GT(readlink(sim.path.c_str(), before, sizeof before - 1), 0);

    EXPECT_EQ(sim.ctl("unplug"), "OK");
    read_for(200);
    // The port must have seen the device disappear after the unplug.
    EXPECT_TRUE(Serial2.take_device_lost());
    EXPECT_NE(sim.ctl("stats").find("plugged=0"), std::string::npos);
    // The old pseudo-terminal's number may go to anyone's next one: the link leaves it.
    char away[64] = {};
    ASSERT_GT(readlink(sim.path.c_str(), away, sizeof away - 1), 0);
    // After unplug, the link keeps its name but points to a new target. access follows the link,
    // so that target must not exist.
    EXPECT_STRNE(away, before);
    EXPECT_NE(access(sim.path.c_str(), F_OK), 0);

    // plug answers with the same path, so the port can reopen under the old name.
    EXPECT_EQ(sim.ctl("plug"), "OK " + sim.path);
    ASSERT_TRUE(Serial2.reopen());
    EXPECT_NE(read_for(300).find(":0181"), std::string::npos);
}

TEST_F(BlModsimExe, InteractiveModeIsLeftByTheWaysAModuleLeavesIt) {
    // banner late and in two pieces, as a slow module prints it
    SimProcess sim({"--messages", "none", "--control", "--banner-delay", "200", "--banner-split", "100"});
    ASSERT_TRUE(bltest::open_serial2(sim.path));
    auto plus3 = [] {
        for (int i = 0; i < 3; ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(400));
            ORB::WrtORB('+');
        }
    };
    plus3();
    // The banner starts 200 ms after the third '+' and comes in two parts, so the first 250 ms
    // must not hold CONFIG MODE yet, and the next 250 ms complete it.
    std::string first = read_for(250);
    EXPECT_EQ(first.find("CONFIG MODE"), std::string::npos) << first;
    EXPECT_NE((first + read_for(250)).find("ENTERING CONFIG MODE"), std::string::npos);
    EXPECT_EQ(sim.ctl("mode"), "MODE interactive");

    EXPECT_EQ(sim.ctl("reset"), "OK"); // the reset line, as the workbench's long C press
    EXPECT_EQ(sim.ctl("mode"), "MODE app");

    plus3();
    read_for(100);
    ASSERT_EQ(sim.ctl("mode"), "MODE interactive");
    // '!' is one way out of interactive mode, besides the reset line and the speed change.
    ORB::WrtORB('!');
    EXPECT_NE(read_for(400).find("!INF RESET SYSTEM."), std::string::npos); // after the late banner
    EXPECT_EQ(sim.ctl("mode"), "MODE app");

    plus3();
    read_for(100);
    ASSERT_EQ(sim.ctl("mode"), "MODE interactive");
    ASSERT_TRUE(Serial2.set_baudrate(38400)); // any speed change is a reset
    read_for(100);
    EXPECT_EQ(sim.ctl("mode"), "MODE app");
    // Returns the port to 115200 before the second simulator is started.
    Serial2.set_baudrate(115200);

    // With --no-interactive, the same three '+' give no output and the mode stays app;
    // open_serial2 moves the port onto this process's device.
    SimProcess plain({"--messages", "none", "--no-interactive", "--control"});
    ASSERT_TRUE(bltest::open_serial2(plain.path));
    plus3();
    EXPECT_EQ(read_for(200), "");
    EXPECT_EQ(plain.ctl("mode"), "MODE app");
}

} // namespace
