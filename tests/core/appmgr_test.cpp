/*
 * These tests drive the app manager and the handler switching of APP_HNDLR through Screen, which
 * logs its construction, setup, destruction and each handler event into g_log. The expected logs
 * fix the order of those steps.
 */
#include "core/appdefs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ORB;

namespace {
std::vector<std::string> g_log;

struct Screen : APP_DEF, APP_HNDLR<Screen> {
    explicit Screen(std::string n) : name(std::move(n)) { g_log.push_back("ctor " + name); }
    ~Screen() override { g_log.push_back("dtor " + name); }
    void setup() override { g_log.push_back("setup " + name); }
    void loop() override { call_hndlr_loop(); }

    struct Data : APP_HANDLR_DC {
        ~Data() override { g_log.push_back("dc gone"); }
    };
    // h1 creates handler data on setup and switches to h2 from inside its own loop event, so a
    // switch made during a handler call is exercised.
    void h1(uint32_t ev, uint32_t arg) {
        g_log.push_back("h1 " + std::to_string(ev) + " " + std::to_string(arg));
        if (ev == EV_SETUP) hndlr_dc = std::make_unique<Data>();
        if (ev == EV_LOOP) new_hndlr(&Screen::h2, 9);
    }
    void h2(uint32_t ev, uint32_t arg) {
        g_log.push_back("h2 " + std::to_string(ev) + " " + std::to_string(arg));
    }
    std::string name;
};
} // namespace

TEST(AppMgr, NewAppBuildsBeforeDestroyingOldThenSetsUp) {
    g_log.clear();
    APP_MGR mgr;
    mgr.new_app<Screen>("a");
    mgr.new_app<Screen>("b");
    // The new app is constructed before the old one is destroyed, and it is set up only after
    // that.
    EXPECT_EQ(g_log, (std::vector<std::string>{"ctor a", "setup a", "ctor b", "dtor a", "setup b"}));
}

TEST(AppMgr, HandlerOrderAndSwitchFromInsideLoop) {
    g_log.clear();
    {
        Screen s("x");
        s.new_hndlr(&Screen::h1, 5);
        s.new_hndlr(&Screen::h1, 6); // same handler again still exits and drops its data
        s.loop();
    }
    // Each switch sends an exit event to the old handler, frees its data and then sends setup,
    // with its argument, to the new handler. This happens even when the handler is the same.
    EXPECT_EQ(g_log, (std::vector<std::string>{"ctor x", "h1 0 5", "h1 2 0", "dc gone", "h1 0 6", "h1 1 0",
                                               "h1 2 0", "dc gone", "h2 0 9", "dtor x"}));
}

TEST(AppMgr, ChangeWithoutFunctionGoesToZero) {
    APP_MGR mgr;
    mgr.cur_id = 4;
    // Requesting id 3, for which no function exists, is expected to leave both the current and the
    // next id at 0.
    mgr.request(3, 0);
    mgr.run_once();
    EXPECT_EQ(mgr.cur_id, 0);
    EXPECT_EQ(mgr.next_id, 0);
}
