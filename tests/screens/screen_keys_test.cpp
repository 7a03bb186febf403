/*
 * Checks two key-timing helpers driven by explicit millisecond stamps instead of a clock. EscPair
 * reports a press that comes less than 500 ms after a first one. PlusSender writes three '+'
 * characters to the open port, 400 ms apart. Because the stamps are explicit, each window is
 * tested at its exact edge.
 */
#include "screen_fixture.h"
#include "screens/screen_keys.h"

using namespace ORB;

// 499 ms still pairs but 500 ms does not, so the window is strictly shorter than 500 ms.
TEST(EscPair, SecondPressWithinTheWindowLeaves) {
    struct {
        uint32_t gap;
        bool leaves;
    } cases[] = {{0, true}, {300, true}, {499, true}, {500, false}, {600, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.gap);
        // A fresh pair for each case, so no press from an earlier case can pair with this one.
        EscPair p;
        EXPECT_FALSE(p.press(10000));
        EXPECT_EQ(p.press(10000 + c.gap), c.leaves);
    }
}

TEST(EscPair, FirstPressAfterStartNeverCountsAsSecond) {
    EscPair p;
    // A press at time 0 must not pair with the starting state, even though a zero gap lies inside
    // the window.
    EXPECT_FALSE(p.press(0));
    EscPair q;
    EXPECT_FALSE(q.press(100));
    EXPECT_TRUE(q.press(200));
}

TEST(EscPair, LateSecondPressBecomesANewFirst) {
    EscPair p;
    EXPECT_FALSE(p.press(1000));
    // 600 ms is too late to pair, so this press becomes the new first and the press at 1700 pairs
    // with it.
    EXPECT_FALSE(p.press(1600));
    EXPECT_TRUE(p.press(1700));
    EXPECT_FALSE(p.press(1800)); // a pair is used up by leaving
}

TEST(EscPair, FirstOnlyPressesStartAPair) {
    EscPair p;
    // first() records a first press without reporting anything, and reset() forgets it, so the
    // press at 5300 starts over.
    p.first(5000);
    EXPECT_TRUE(p.press(5200));
    p.reset();
    EXPECT_FALSE(p.press(5300));
}

class PlusSenderTest : public screentest::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // One open port, so every '+' the sender writes can be collected with ptys[0]->drain().
        make_ports(1);
        open_port(0);
    }
};

TEST_F(PlusSenderTest, ThreePlusesFourHundredMillisecondsApart) {
    PlusSender s;
    const uint32_t t0 = 20000;
    // start() writes the first '+' at once. step() sends a '+' once 400 ms have passed, and
    // returns true only on the call that sends the third one, at t0 + 800. Later steps write
    // nothing.
    s.start(t0);
    EXPECT_TRUE(s.busy());
    EXPECT_EQ(ptys[0]->drain(), "+");
    EXPECT_FALSE(s.step(t0 + 399));
    EXPECT_EQ(ptys[0]->drain(), "");
    EXPECT_FALSE(s.step(t0 + 400));
    EXPECT_EQ(ptys[0]->drain(), "+");
    EXPECT_FALSE(s.step(t0 + 799));
    EXPECT_TRUE(s.step(t0 + 800));
    EXPECT_EQ(ptys[0]->drain(), "+");
    EXPECT_FALSE(s.busy());
    EXPECT_FALSE(s.step(t0 + 5000));
    EXPECT_EQ(ptys[0]->drain(), "");
}
