// The simulated module's interactive mode, run headless: how it is entered and left and
// what it prints on the way.
#include "tools/modsim/menusim.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using ORBSIM::InteractiveSim;
using Event = InteractiveSim::Event;
using std::chrono::milliseconds;

class SimMenu : public ::testing::Test {
  protected:
    InteractiveSim::Clock::time_point now = InteractiveSim::Clock::time_point{} + std::chrono::hours(1);
    InteractiveSim menu;

    std::string text(const std::vector<InteractiveSim::Piece>& pieces) {
        std::string s;
        for (auto& p : pieces)
            s += p.text;
        return s;
    }
    std::string type(const std::string& keys, int gap_ms = 10) {
        std::string s;
        for (char c : keys) {
            now += milliseconds(gap_ms);
            s += text(menu.feed(uint8_t(c), now));
        }
        return s;
    }
    std::string wait(int ms) {
        now += milliseconds(ms);
        return text(menu.tick(now));
    }
};

TEST_F(SimMenu, EnterShowsTheBannerTheWorkbenchLooksForAndTheMenu) {
    std::string s = text(menu.enter(now));
    EXPECT_TRUE(std::regex_search(s, std::regex("ENTERING.CONFIG.MODE")));
    EXPECT_NE(s.find("--- CONFIG/ORBWAVE SIMULATED MODULE ---"), std::string::npos);
    EXPECT_TRUE(menu.active());
}

TEST_F(SimMenu, BannerTimingAndSplittingFollowTheConfiguration) {
    InteractiveSim split({true, 300, 150});
    auto pieces = split.enter(now);
    ASSERT_GE(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].delay_ms, 300);
    EXPECT_EQ(pieces[1].delay_ms, 150);
    // neither piece holds the whole banner; together they do
    std::regex banner("ENTERING.CONFIG.MODE");
    EXPECT_FALSE(std::regex_search(pieces[0].text, banner));
    EXPECT_FALSE(std::regex_search(pieces[1].text, banner));
    EXPECT_TRUE(std::regex_search(pieces[0].text + pieces[1].text, banner));
}

TEST_F(SimMenu, CrLfIsOneEnter) {
    menu.enter(now);
    const std::string title = "--- CONFIG/";
    auto count = [&](const std::string& s) {
        size_t n = 0;
        for (size_t at = s.find(title); at != std::string::npos; at = s.find(title, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(type("\r\n")), 1u);
    EXPECT_EQ(count(type("\n")), 0u); // a lone LF does nothing at the menu
    // a value typed and ended with CR LF is taken once
    std::string s = type("i42\r\n");
    EXPECT_NE(s.find("INPUT Device ID: 42"), std::string::npos) << s;
    EXPECT_NE(s.find("Device ID        (42)"), std::string::npos) << s;
    EXPECT_EQ(count(s), 1u);
}

TEST_F(SimMenu, BangResetsTheModule) {
    menu.enter(now);
    EXPECT_EQ(type("!"), "\r\n!INF RESET SYSTEM.");
    EXPECT_EQ(menu.take_event(), Event::RESET);
    EXPECT_FALSE(menu.active());
}

TEST_F(SimMenu, EscLeavesOnlyFromTheTopMenu) {
    menu.enter(now);
    type("v");
    EXPECT_TRUE(menu.in_submenu());
    type("\x1b");
    EXPECT_EQ(wait(50), ""); // an ESC waits to see whether a cursor key follows
    EXPECT_NE(wait(60).find("--- CONFIG/"), std::string::npos);
    EXPECT_EQ(menu.take_event(), Event::NONE);
    EXPECT_FALSE(menu.in_submenu());

    type("\x1b[A"); // a cursor key is not an ESC
    wait(200);
    EXPECT_TRUE(menu.active());

    type("c");
    EXPECT_TRUE(menu.at_prompt());
    EXPECT_NE(type("\x1b").find("(canceled)"), std::string::npos); // ESC at a prompt cancels the input
    EXPECT_TRUE(menu.active());

    type("\x1b");
    EXPECT_EQ(wait(110), "\r\n!INF EXIT INTERACTIVE MODE.\r\n");
    EXPECT_EQ(menu.take_event(), Event::LEFT);
    EXPECT_FALSE(menu.active());
}

TEST_F(SimMenu, EscFollowedByAKeyIsAnEscFirst) {
    menu.enter(now);
    std::string s = type("\x1bS");
    EXPECT_NE(s.find("!INF EXIT INTERACTIVE MODE."), std::string::npos) << s;
    EXPECT_FALSE(menu.active());
}

TEST_F(SimMenu, SecondPlusPlusPlusLeaves) {
    menu.enter(now);
    EXPECT_EQ(type("+++", 100), ""); // too fast: nothing
    EXPECT_TRUE(menu.active());
    wait(1500);
    EXPECT_EQ(type("+++", 400), "\r\n!INF EXIT INTERACTIVE MODE.\r\n");
    EXPECT_EQ(menu.take_event(), Event::LEFT);
}

} // namespace
