// The simulator as the program others start: orbbench-modsim --print-pty.
#include "bl_pty.h"
#include "tests/firmware/bl_image.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

extern char** environ;

namespace {

using ORB::E_ST_ORBBLP;
using ORB::orb_prog;
using ORB::OrbProg;

// Runs the simulator with `args`; its first stdout line is the pseudo-terminal.
class SimProcess {
  public:
    explicit SimProcess(std::vector<std::string> args) {
        std::string exe = std::string(ORB_BIN_DIR) + "/tools/modsim/orbbench-modsim";
        args.insert(args.begin(), {exe, "--print-pty"});
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        if (posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        out_ = fds[0];
        path = read_line(3000);
    }
    ~SimProcess() {
        stop();
        if (out_ >= 0) close(out_);
    }
    // Ends the simulator (SIGTERM) and returns its exit status.
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string path;

  private:
    std::string read_line(int ms) {
        std::string s;
        char c;
        while (true) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0 || read(out_, &c, 1) != 1 || c == '\n') return s;
            s += c;
        }
    }
    pid_t pid_ = -1;
    int out_ = -1;
};

// Reads what the module prints for `ms` milliseconds.
std::string read_for(int ms) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        ORB::serial_poll_into(Serial2, the_uart_queue);
        for (int c; (c = the_uart_queue.pop_front()) >= 0;)
            got += char(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
}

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
    SimProcess sim({"--model", "cedar", "--messages", "std,kip", "--interval", "20", "--dump-flash", dump});
    ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u) << sim.path;
    ASSERT_TRUE(bltest::open_serial2(sim.path));

    ASSERT_NE(read_for(100).find(":"), std::string::npos); // the application talks first

    ASSERT_TRUE(orb_prog.begin(OrbProg::BL_PROTOCOL_GET_MODULE_INFO));
    ASSERT_GE(bltest::drive(orb_prog, 3000), 0);
    EXPECT_EQ(orb_prog.state, E_ST_ORBBLP::FINISH);
    EXPECT_EQ(orb_prog.model, 2);

    auto bytes = bltest::image_bytes(4 + 128 * 10 + 3);
    auto file = bltest::open_image(dir, bytes, "APP_CEDAR.BIN");
    ASSERT_TRUE(orb_prog.set_file(file));
    ASSERT_TRUE(orb_prog.begin(OrbProg::BL_PROTOCOL_ERASE_AND_WRITE));
    ASSERT_GE(bltest::drive(orb_prog, 5000), 0);
    EXPECT_EQ(orb_prog.state, E_ST_ORBBLP::FINISH);

    orb_prog.protocol->reset_module(); // back to the application at 115200
    EXPECT_NE(read_for(150).find(":"), std::string::npos);

    EXPECT_EQ(sim.stop(), 0);
    std::ifstream f(dump, std::ios::binary);
    std::vector<uint8_t> flash((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(flash.size(), 512u * 1024);
    EXPECT_TRUE(bltest::flash_holds(flash, bytes));
}

TEST_F(BlModsimExe, InteractiveModeOpensOnPlusPlusPlusAndCloses) {
    SimProcess sim({"--messages", "none"});
    ASSERT_TRUE(bltest::open_serial2(sim.path));
    for (int i = 0; i < 3; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ORB::WrtORB('+');
    }
    std::string menu = read_for(200);
    EXPECT_NE(menu.find("ENTERING CONFIG MODE"), std::string::npos) << menu;

    ORB::WrtORB('c');
    std::string prompt = read_for(100);
    auto at = prompt.find("INPUT");
    ASSERT_NE(at, std::string::npos) << prompt;
    EXPECT_NE(prompt.find(':', at), std::string::npos);
    for (char c : std::string("21\r"))
        ORB::WrtORB(c);
    EXPECT_NE(read_for(100).find("(21)"), std::string::npos);

    ORB::WrtORB('X');
    EXPECT_NE(read_for(100).find("!INF EXIT INTERACTIVE MODE."), std::string::npos);
}

TEST_F(BlModsimExe, PlusSignsTooFastDoNotOpenTheMenu) {
    SimProcess sim({"--messages", "none"});
    ASSERT_TRUE(bltest::open_serial2(sim.path));
    for (int i = 0; i < 3; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ORB::WrtORB('+');
    }
    EXPECT_EQ(read_for(300).find("ENTERING"), std::string::npos);
}

} // namespace
