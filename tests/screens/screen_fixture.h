// Drives the real screens headless: the program's manager and key queue, a hand clock,
// chosen settings and pseudo-terminals standing in for serial ports.
#pragma once
#include "core/app_entry.h"
#include "core/appdefs.h"
#include "core/keyinput.h"
#include "screens/App_RootMenu.h"
#include "screens/app_table.h"
#include "screens/screen_cfg.h"
#include "serial/serial.h"
#include "term/console.h"
#include "tests/support/fresh_state.h"
#include "tests/support/term_text.h"
#include "util/systime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace screentest {

// A pseudo-terminal: the bench opens the follower by name, the test reads the leader.
struct Pty {
    int leader = -1, follower = -1;
    std::string name; // relative to /dev
    Pty() {
        if (openpty(&leader, &follower, nullptr, nullptr, nullptr) != 0) return;
        fcntl(leader, F_SETFL, fcntl(leader, F_GETFL) | O_NONBLOCK);
        name = ptsname(leader) + 5;
    }
    ~Pty() {
        if (leader >= 0) close(leader);
        if (follower >= 0) close(follower);
    }
    std::string drain() {
        std::string out;
        char buf[256];
        for (ssize_t n; (n = read(leader, buf, sizeof buf)) > 0;)
            out.append(buf, size_t(n));
        return out;
    }
};

// Screens compare rows with wide texts; erased cells stay 0.
inline std::wstring row_text(const ORBTERM::ITerm& t, int r) {
    return orbtest::row_text<std::wstring>(t, r, 0);
}

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ORB::g_lang = 1;
        ORB::set_screen_cfg_source([this](uint8_t) { return cfg; });
        ORB::the_app.change_fn = ORB::s_change_app;
    }
    void TearDown() override { orbtest::FreshState::reset(); }

    // n pseudo-terminals, listed as ports in this order.
    void make_ports(int n) {
        for (int i = 0; i < n; ++i) {
            ptys.push_back(std::make_unique<Pty>());
            ASSERT_FALSE(ptys.back()->name.empty());
            ASSERT_TRUE(ORB::serial_add_extra_device(ptys.back()->name.c_str()));
        }
    }
    void open_port(int i) {
        ORB::serial_scan_ports();
        ASSERT_TRUE(Serial2.open(ptys[size_t(i)]->name.c_str()));
    }
    // Builds a screen the way the program does.
    void start(int id, int current = 0, int option = 0) {
        ORB::the_app.cur_id = ORB::s_change_app(ORB::the_app, id, current, option);
    }
    void key(int code) { ORB::the_keyboard().push(code); }
    void rx(const std::string& bytes) {
        for (char c : bytes)
            the_uart_queue.push(uint8_t(c));
    }
    // Application passes `ms` apart.
    void pass(int n = 1, uint32_t ms = 6) {
        for (int i = 0; i < n; ++i) {
            clock.advance(ms);
            ORB::the_app.run_once();
        }
    }
    template <class T> T* screen() { return dynamic_cast<T*>(ORB::the_app.current()); }

    orbtest::FreshState fresh;
    ORBSYS::ManualClock clock{10000};
    ORB::ScreenCfg cfg;
    std::vector<std::unique_ptr<Pty>> ptys;
};

} // namespace screentest
