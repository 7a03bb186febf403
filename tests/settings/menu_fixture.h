// The bench settings menu on a terminal in memory, driven by key codes and a manual clock.
#pragma once
#include "core/appdefs.h"
#include "settings/engine/orbnvm.h"
#include "settings/orbstgs_menu.h"
#include "term/console.h"
#include "tests/support/term_text.h"
#include "tests/support/test_support.h"
#include "util/systime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stgtest {

class MemTerm final : public ORBTERM::ITerm {
  public:
    MemTerm(int cols, int rows) : ORBTERM::ITerm(cols, rows) {}
    void refresh() override {}

    // Trailing spaces are trimmed, so an empty row compares equal to "".
    std::string row(int r) const {
        std::string s = orbtest::row_text(*this, r, ' ');
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    // Only the reverse bit of the cell attribute is checked; other attributes are ignored.
    bool row_is_reverse(int r, int col) const {
        return (line(r).cells[col].attr & ORBTERM::ATTR_REVERSE) != 0;
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> v;
        for (int r = 0; r < get_rows(); ++r)
            v.push_back(row(r));
        return v;
    }
    bool shows(const std::string& text) const {
        for (const auto& r : rows())
            if (r.find(text) != std::string::npos) return true;
        return false;
    }
    std::string dump() const {
        std::string s;
        for (const auto& r : rows())
            s += r + "\n";
        return s;
    }
};

class MenuTest : public ::testing::Test {
  protected:
    // English tables are selected, saves go to a file in this test's temporary folder, and keys
    // left unhandled by an earlier test are drained; pop_front returns a negative value once the
    // queue is empty.
    void SetUp() override {
        ORB::g_lang = 1;
        ORBNVM::set_file_path((dir.path() / "bench.sav").string());
        while (ORB::OrbStgsMenu::key_unhandled.pop_front() >= 0) {
        }
    }
    // Clearing the file path and the hooks keeps later tests from writing to this test's file or
    // calling its lambdas.
    void TearDown() override {
        ORBNVM::set_file_path("");
        ORB::g_bench_settings_hooks = {};
    }
    // The menu draws into term and title and reads keys from the keys queue with the English
    // function table.
    void start() { ASSERT_TRUE(my_menu.begin(term, &title, keys, asFuncs_en, nullptr, 0, 0)); }
    void poll() { ORBINTRCT_vHandleSerialInput(); }
    // All bytes are queued before a single poll, so the menu sees them as one burst.
    void type(const std::string& s) {
        for (unsigned char ch : s)
            keys.push(ch);
        poll();
    }
    void key(int code) {
        keys.push(code);
        poll();
    }
    // Lets n 16 ms ticks pass, polling at each.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            clock.advance(16);
            poll();
        }
    }
    // Enter: CR is held back until the hold time passes (it might be the start of CR LF).
    void enter() {
        type("\r");
        clock.advance(100);
        poll();
    }
    // Drains the queue of keys the menu passed on, such as the long A press it sends on exit.
    std::vector<int> unhandled() {
        std::vector<int> v;
        for (int k; (k = ORB::OrbStgsMenu::key_unhandled.pop_front()) >= 0;)
            v.push_back(k);
        return v;
    }

    orbtest::TempDir dir;
    // The clock starts at 10000 ms rather than 0.
    ORBSYS::ManualClock clock{10000};
    MemTerm term{80, 30};
    MemTerm title{80, 1};
    ORBCUI::KeyInput keys{64};
};

} // namespace stgtest
