// The firmware writer headless: identification, error screen, source menu, file list,
// writing against the in-process boot loader, and builds with the real make on stand-in
// projects.
#include "firm_standin.h"
#include "firmware/cwd.h"
#include "firmware/firmprog.h"
#include "screen_fixture.h"
#include "screens/App_FirmProg.h"
#include "screens/App_FirmProg_sub.h"
#include "tests/firmware/bl_image.h"
#include "tests/firmware/bl_sim_link.h"
#include "tests/support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

using ORB::App_FirmProg;
using screentest::row_text;
namespace fs = std::filesystem;

// A link whose module may stay silent.
class QuietLink : public bltest::SimLink {
  public:
    using SimLink::SimLink;
    // When set, serial_write reports every byte as written but hands nothing to the simulated
    // module, so nothing ever reaches wire and the writer can only notice through its time-out.
    bool mute = false;
    // Counts every serial_write call, muted or not; tests compare it before and after an action to
    // prove whether anything was sent at all.
    int writes = 0;
    // The real link throws away what the port holds when it connects.
    bool connect() override {
        // Dropping queued answers before the base connect keeps replies left over from an earlier
        // exchange from being read as answers in the new session.
        wire.clear();
        return SimLink::connect();
    }
    int serial_write(const char* p, int len) override {
        ++writes;
        if (mute) return len;
        return SimLink::serial_write(p, len);
    }
};

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector because
// the stream fails at once.
std::vector<uint8_t> file_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Joins every row with a newline so one find can search the whole area; rows keep whatever padding
// row_text returns.
std::wstring text_of(const ORBTERM::ITerm& t) {
    std::wstring s;
    for (int r = 0; r < t.get_rows(); ++r)
        s += row_text(t, r) + L"\n";
    return s;
}

class FirmProgTest : public screentest::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // orb_prog is shared global state, so its protocol is saved for TearDown and model, serial
        // id, busy flag and callback are cleared, making every test start from an unidentified
        // module.
        saved_protocol = ORB::orb_prog.protocol;
        ORB::orb_prog.protocol = &link;
        ORB::orb_prog.model = 0;
        ORB::orb_prog.serial_id = 0;
        ORB::orb_prog.busy = false;
        ORB::orb_prog.cb_func = nullptr;
        ORB::orb_prog.cb_obj = nullptr;
        // Builds change the working folder; keeping the starting one lets TearDown return to it
        // and lets a build test check that the build left it.
        cwd_before = fs::current_path();
        st = firmtest::make_standin(tmp.path());
        auto& c = ORB::the_cwd;
        // The order here fixes the indices TearDown restores from: 0 exe, 1 orbapps, 2 wks_opuss,
        // 3 extras, 4 wks_orbapps.
        saved_cwd = {c._dir_exe, c._dir_orbapps, c._dir_wks_opuss, c._dir_wks_opus_extras,
                     c._dir_wks_orbapps};
        set(c._dir_exe, cwd_before.string());
        set(c._dir_orbapps, st.bin.string());
        set(c._dir_wks_opuss, st.wks.string());
        set(c._dir_wks_opus_extras, st.extras.string());
        set(c._dir_wks_orbapps, st.apps.string());
        setenv("KDSDK_ROOT", st.sdk.c_str(), 1);
        // Programs the writer would launch are recorded in opened as "prog arg" instead of being
        // run; TearDown installs nullptr again.
        ORB::set_shell_runner(
            [this](const char* prog, const char* arg) { opened.push_back(std::string(prog) + " " + arg); });
        // App_FirmProg keeps its choices in statics that outlive a screen, so they are cleared
        // here and again in TearDown to keep one test's choice out of the next.
        reset_statics();
        // One port is made and opened so identification can start at once; the no-port test closes
        // it itself.
        make_ports(1);
        open_port(0);
    }
    void TearDown() override {
        // The base teardown runs first, then the working folder, protocol, runner and folder
        // buffers are restored in turn.
        ScreenTest::TearDown();
        fs::current_path(cwd_before);
        ORB::orb_prog.protocol = saved_protocol;
        ORB::orb_prog.busy = false;
        ORB::set_shell_runner(nullptr);
        auto& c = ORB::the_cwd;
        c._dir_exe = saved_cwd[0];
        c._dir_orbapps = saved_cwd[1];
        c._dir_wks_opuss = saved_cwd[2];
        c._dir_wks_opus_extras = saved_cwd[3];
        c._dir_wks_orbapps = saved_cwd[4];
        reset_statics();
    }
    // redim(0) empties the buffer first because << appends; without it the new path would follow
    // the old one.
    static void set(ORB::WBuf& b, const std::string& utf8) {
        b.redim(0);
        b << utf8.c_str();
    }
    // A -1 in _last_menu_number and _i_selected means no menu row chosen yet; the identification
    // test relies on it for sel == -1.
    static void reset_statics() {
        App_FirmProg::_firmfile_dir.redim(0);
        App_FirmProg::_firmfile_name.redim(0);
        App_FirmProg::_firmfile_disp.redim(0);
        App_FirmProg::_firmfile_modtype = 0;
        App_FirmProg::_build_workspace.redim(0);
        App_FirmProg::_build_project.redim(0);
        App_FirmProg::_build_project_prev.redim(0);
        App_FirmProg::_build_name.redim(0);
        App_FirmProg::_dirname_drop.redim(0);
        App_FirmProg::_last_menu_number = -1;
        App_FirmProg::Screen_OpenMenu::_i_selected = -1;
    }

    App_FirmProg* firm() { return screen<App_FirmProg>(); }
    // Yields 0 when no writer screen is shown or no app is current, so polling loops keep running
    // after the writer closed instead of dereferencing a missing screen.
    int sub_id() { return firm() ? ORB::the_app.current() ? firm()->sub.cur_id : 0 : 0; }
    // Passes `ms` apart, the module's answers delivered before each.
    void fpass(int n = 1, uint32_t ms = 1) {
        // Before each pass every byte the link queued is moved to the UART queue, so the screen
        // reads the module's answers to what it sent in the pass before; fpass(2) means drain,
        // pass 1 ms, drain, pass 1 ms.
        for (int i = 0; i < n; ++i) {
            while (!link.wire.empty()) {
                the_uart_queue.push(link.wire.front());
                link.wire.pop_front();
            }
            pass(1, ms);
        }
    }
    // Passes until `done` or `limit` passes.
    template <class F> bool until(F done, int limit = 20000, uint32_t ms = 1) {
        // done is checked before each pass, so a condition already true costs nothing, and once
        // more after the last pass; 3000 passes of 1 ms cover 3 s of simulated time.
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            fpass(1, ms);
        }
        return done();
    }
    // Passes with real time in between, for child processes.
    template <class F> bool until_real(F done, int limit_ms = 10000) {
        // Each round sleeps 2 ms of real time, giving child processes such as make time to run,
        // then advances the simulated clock 2 ms; the default 10000 gives 5000 rounds.
        for (int i = 0; i < limit_ms / 2; ++i) {
            if (done()) return true;
            usleep(2000);
            fpass(1, 2);
        }
        return done();
    }
    std::wstring main_text() { return text_of(firm()->main_area); }
    std::wstring log_text() { return text_of(firm()->log_term); }
    std::wstring nav_text() { return row_text(firm()->nav_term, 0); }
    std::wstring info_text() { return row_text(firm()->info_term, 0); }
    std::wstring title_text() { return row_text(firm()->title_term, 0); }
    bool shows(const std::wstring& s) { return main_text().find(s) != std::wstring::npos; }

    // Writer opened and the module identified: the source menu.
    void to_menu(int option = 0) {
        // The failure message prints the sub-screen id and the log, narrowed by copying each wide
        // character into a char.
        start(ORB::APPID_FIRMPROG, 0, option);
        ASSERT_TRUE(firm());
        ASSERT_TRUE(until([&] { return sub_id() == App_FirmProg::SUB_MENU; }, 3000))
            << sub_id() << " " << std::string(log_text().begin(), log_text().end());
        fpass(1); // the first pass labels Prev
    }
    // Firmware remembered for the identified model, as after an earlier write.
    void remember(const fs::path& dir, const std::wstring& name) {
        // Stores the name as the writer would after a write: the display name drops the last four
        // characters ("orbwave_maple.bin" → "orbwave_maple"), and model type 1 matches the model
        // the default link is identified as.
        App_FirmProg::_firmfile_dir.redim(0);
        App_FirmProg::_firmfile_dir << dir.c_str();
        App_FirmProg::_firmfile_name.redim(0);
        App_FirmProg::_firmfile_name << name.c_str();
        App_FirmProg::_firmfile_disp.redim(0);
        App_FirmProg::_firmfile_disp << name.substr(0, name.size() - 4).c_str();
        App_FirmProg::_firmfile_modtype = 1;
        App_FirmProg::_last_menu_number = 0;
    }
    void choose_menu(int entry) {
        // Rows are chosen by their digit key: entry 0 is '1', entry 4 is '5'.
        key('1' + entry);
        fpass(1, 1);
        fpass(1, 400); // the list reports the choice after its bold moment
        fpass(1, 1);
    }
    void confirm_list() {
        // A list with nothing highlighted gets one DOWN first so Enter acts on a row; after
        // OPT_PREV the Last row is already highlighted and no key is added.
        if (firm()->view.sel < 0) key(ORBCUI::KEY_DOWN);
        key(ORBCUI::KEY_CR);
        fpass(1, 1);
        fpass(1, 400);
        fpass(1, 1);
    }
    std::vector<std::wstring> list_labels() {
        std::vector<std::wstring> v;
        for (int i = 0; i < firm()->view.size(); ++i) {
            auto& l = firm()->view.get_label(i);
            v.emplace_back(l.begin(), l.end());
        }
        return v;
    }
    // Registers the folder as if it were dropped on the window; the menu's Specified Folder row
    // takes its path from there.
    void drop(const fs::path& p) { ORB::the_file_drop.new_drop(p.c_str()); }

    // The writer identifies this default chip id as model 1, shown as ORBWAVE=MAPLE; tests that
    // want another model change dev.chip_id before to_menu.
    QuietLink link{0x10008686};
    ORB::IOrbBlProtocol* saved_protocol = nullptr;
    orbtest::TempDir tmp;
    firmtest::StandIn st;
    fs::path cwd_before;
    std::vector<ORB::WBuf> saved_cwd;
    std::vector<std::string> opened;
};

// Follows a normal start from the identification screen to the source menu and checks the info
// line, the request/answer trace and the six menu rows.
TEST_F(FirmProgTest, IdentificationShowsTheModuleThenTheSourceMenu) {
    start(ORB::APPID_FIRMPROG);
    ASSERT_TRUE(firm());
    EXPECT_EQ(sub_id(), App_FirmProg::SUB_IDENTIFY);
    EXPECT_NE(title_text().find(L"Wrt App Firm - Identify ORBWAVE"), std::wstring::npos);
    EXPECT_NE(main_text().find(L"Get Module Info(tim=9)"), std::wstring::npos);
    // a pseudo-terminal has no module lines: the by-hand hint is shown
    EXPECT_NE(main_text().find(L"hold the program pin low"), std::wstring::npos);
    ASSERT_TRUE(until([&] { return sub_id() == App_FirmProg::SUB_MENU; }, 3000));
    fpass(1);
    EXPECT_EQ(ORB::orb_prog.model, 1);
    EXPECT_EQ(App_FirmProg::_firmfile_modtype, 1);
    // Only the first 30 characters are compared; what follows on the info line is not checked.
    EXPECT_EQ(info_text().substr(0, 30), L"SerialNo=ABCDEF1 ORBWAVE=MAPLE");
    // the trace of the conversation: a request and its answer per step
    EXPECT_NE(log_text().find(L"READ_CHIPID>"), std::wstring::npos);
    EXPECT_NE(log_text().find(L"READ_MAC_CUSTOM<"), std::wstring::npos);
    // Six rows: 0 is the BIN folder, 4 the dropped folder, 5 the last written file, which shows
    // None because nothing is remembered yet.
    auto labels = list_labels();
    ASSERT_EQ(labels.size(), 6u);
    EXPECT_EQ(labels[0], L"Select from BIN");
    EXPECT_EQ(labels[4], L"Specified Folder");
    EXPECT_EQ(labels[5], L"Last [None]");
    EXPECT_EQ(firm()->view.sel, -1);
    EXPECT_EQ(nav_text(), L"     ↑/Long:MENU        SELECT/--                ↓/--");
}

// An answering module ends with status 81 and next option 1, a silent one with status 82 and next
// option 7.
TEST_F(FirmProgTest, ExitStatusLinesAndModelChangeForgetsTheChoice) {
    struct Case {
        bool mute;
        const wchar_t* status;
        int result;
    } cases[] = {{false, L"Exit Status = 81", 1}, {true, L"Exit Status = 82", 7}};
    for (auto& c : cases) {
        // A CEDAR choice is planted before each run so the case can show whether identification
        // forgets or keeps it.
        App_FirmProg::_firmfile_modtype = 2;
        App_FirmProg::_firmfile_name << L"X_CEDAR.BIN";
        App_FirmProg::_firmfile_disp << L"X_CEDAR";
        link.mute = c.mute;
        start(ORB::APPID_FIRMPROG);
        // The sub-screen alone, so its last words stay before the next one replaces them.
        auto* id = dynamic_cast<App_FirmProg::Screen_ModIdentify*>(firm()->sub.current());
        ASSERT_TRUE(id);
        // Runs the sub-screen's loop directly, 1 ms at a time and at most 3000 times, until it
        // asks for a next screen; no full pass runs, so the app does not switch away and the
        // status line stays visible.
        for (int i = 0; i < 3000 && firm()->sub.next_id == 0; ++i) {
            while (!link.wire.empty()) {
                the_uart_queue.push(link.wire.front());
                link.wire.pop_front();
            }
            clock.advance(1);
            id->loop();
        }
        EXPECT_TRUE(shows(c.status));
        EXPECT_EQ(firm()->sub.next_opt, c.result);
        // identified, the MAPLE differs from the CEDAR choice: forgotten; a failure keeps it
        EXPECT_EQ(App_FirmProg::_firmfile_name.size() == 0, !c.mute);
        EXPECT_EQ(App_FirmProg::_firmfile_modtype, c.mute ? 2 : 1);
        // Emptied here because the next case appends to these buffers with <<.
        App_FirmProg::_firmfile_name.redim(0);
        App_FirmProg::_firmfile_disp.redim(0);
    }
}

// A silent module leads to the error screen once the time-out has run; the time check allows 1000
// to 1200 ms.
TEST_F(FirmProgTest, NoModuleGivesTheErrorScreenAfterTheTimeOut) {
    link.mute = true;
    start(ORB::APPID_FIRMPROG);
    uint32_t t0 = clock.now_ms();
    ASSERT_TRUE(until([&] { return sub_id() == App_FirmProg::SUB_ERROR; }, 3000));
    EXPECT_GE(clock.now_ms() - t0, 1000u);
    EXPECT_LE(clock.now_ms() - t0, 1200u);
    // busy must be false after the time-out, or later writes would find the protocol still taken.
    EXPECT_FALSE(ORB::orb_prog.busy);
    EXPECT_NE(title_text().find(L"Wrt App Firm - Error"), std::wstring::npos);
    EXPECT_TRUE(shows(L"Cannot recognize ORBWAVE module."));
    EXPECT_TRUE(shows(L"--Following key to Go to menu without connection (Build only)--"));
    EXPECT_TRUE(shows(L" B → ORBWAVE MAPLE"));
    EXPECT_EQ(nav_text(), L"     --/Long:MENU         RETRY/--               --/--");

    // "R": the menu without a module, for CEDAR images
    key('R');
    // Without any answer from a module, R gives model 4, CEDAR, with the serial number FFFFFFF,
    // and the BIN list then holds only the CEDAR image.
    ASSERT_TRUE(until([&] { return sub_id() == App_FirmProg::SUB_MENU; }, 10));
    EXPECT_EQ(ORB::orb_prog.model, 4);
    EXPECT_EQ(App_FirmProg::_firmfile_modtype, 4);
    EXPECT_EQ(info_text().substr(0, 30), L"SerialNo=FFFFFFF ORBWAVE=CEDAR");
    choose_menu(0);
    ASSERT_EQ(sub_id(), App_FirmProg::SUB_FILES);
    EXPECT_EQ(list_labels(), std::vector<std::wstring>{L"ORBWAVE_CEDAR_V1-04"});
}

TEST_F(FirmProgTest, NoPortOpenShowsWhyAndEnterRetries) {
    // With the port closed the writer shows the error screen straight away at start, without
    // sending anything.
    Serial2.close();
    start(ORB::APPID_FIRMPROG);
    EXPECT_EQ(sub_id(), App_FirmProg::SUB_ERROR);
    EXPECT_TRUE(shows(L"Serial port is not opened"));
    // Enter opens the last port again by its name and starts over
    key(ORBCUI::KEY_CR);
    fpass(2);
    EXPECT_EQ(ORB::the_app.cur_id, ORB::APPID_FIRMPROG);
    EXPECT_EQ(sub_id(), App_FirmProg::SUB_IDENTIFY);
    EXPECT_TRUE(Serial2.is_open());
}

// Button A while identification is still running must end the run, reset the module and clear the
// callback object so no late answer reaches the closed screen.
TEST_F(FirmProgTest, ButtonADuringIdentificationEndsTheRun) {
    start(ORB::APPID_FIRMPROG);
    fpass(1);
    // One pass after start the writer is already busy talking to the module.
    ASSERT_TRUE(ORB::orb_prog.busy);
    int resets = link.resets;
    key(ORBCUI::KEY_BUTTON_A);
    fpass(2);
    EXPECT_EQ(ORB::the_app.cur_id, 0);
    EXPECT_FALSE(ORB::orb_prog.busy);
    EXPECT_GT(link.resets, resets);
    EXPECT_EQ(ORB::orb_prog.cb_obj, nullptr);
}

// The BIN folder holds images of several models; only the two MAPLE ones appear, in an order that
// ignores case.
TEST_F(FirmProgTest, FileListShowsOnlyTheModelsImages) {
    to_menu();
    choose_menu(0);
    ASSERT_EQ(sub_id(), App_FirmProg::SUB_FILES);
    // sorted without case: the shorter name first
    EXPECT_EQ(list_labels(), (std::vector<std::wstring>{L"orbwave_maple", L"ORBWAVE_MAPLE_V1-04"}));
    EXPECT_NE(title_text().find(L"Wrt App Firm - Select Firm"), std::wstring::npos);
    // ESC from the file list goes back to the source menu, not out of the writer.
    key(ORBCUI::KEY_ESC);
    fpass(2);
    EXPECT_EQ(sub_id(), App_FirmProg::SUB_MENU);
}

TEST_F(FirmProgTest, ModelZeroListsNothing) {
    // A chip id the writer maps to no model: the info line reads ORBWAVE=NONE and only the
    // undefined image is listed.
    link.dev.chip_id = 0x10001234;
    to_menu();
    EXPECT_EQ(info_text().substr(0, 21), L"SerialNo=ABCDEF1 ORBW");
    EXPECT_NE(info_text().find(L"ORBWAVE=NONE"), std::wstring::npos);
    choose_menu(0);
    EXPECT_EQ(list_labels(), std::vector<std::wstring>{L"X_UNDEF"}); // no ordinary image
    key(ORBCUI::KEY_ESC);
    fpass(1);
    set(ORB::the_cwd._dir_orbapps, st.drop_empty.string()); // a folder without images
    choose_menu(0);
    EXPECT_TRUE(shows(L"Cannot find firmware file."));
}

// With after_write 1, a finished write offers the terminal; Enter then switches to the console
// screen and resets the module exactly once.
TEST_F(FirmProgTest, WritesTheChosenImageThenOpensTheTerminal) {
    cfg.after_write = 1;
    to_menu();
    choose_menu(0);
    key('2'); // ORBWAVE_MAPLE_V1-04, the second
    fpass(1);
    // The '2' key already highlighted a row, so confirm_list adds no DOWN here.
    confirm_list();
    ASSERT_EQ(sub_id(), App_FirmProg::SUB_WRITE);
    EXPECT_NE(title_text().find(L"Wrt App Firm - Writing Firm."), std::wstring::npos);
    EXPECT_EQ(nav_text(), L"     ↑/Long:MENU         Write/--                ↓/--");
    ASSERT_TRUE(until([&] { return shows(L"Successfuly witten the firm file."); }));
    auto image = file_bytes(st.bin / "ORBWAVE_MAPLE_V1-04.BIN");
    // The flash of the simulated module must hold the bytes of the file that was chosen.
    EXPECT_TRUE(bltest::flash_holds(link.dev.flash, image));
    EXPECT_TRUE(shows(L"[ORBWAVE_MAPLE_V1-04]"));
    // Row with the empty frame of the 32-cell progress bar.
    EXPECT_TRUE(shows(L"|                                |"));
    EXPECT_NE(log_text().find(L"PROGRESS=100%"), std::wstring::npos);
    EXPECT_TRUE(shows(L"Middle Button or [Enter] toOpen Terminal"));
    EXPECT_EQ(nav_text(), L"     ↑/Long:MENU    Succ:TERM/--                ↓/--");
    int resets = link.resets;
    key(ORBCUI::KEY_CR);
    fpass(2);
    EXPECT_EQ(ORB::the_app.cur_id, ORB::APPID_CONSOLE);
    EXPECT_EQ(link.resets, resets + 1);

    // Prev writes the same file again without the list
    to_menu(App_FirmProg::OPT_PREV);
    // Row 5 is Last; OPT_PREV highlights it and labels it with the file written just before.
    EXPECT_EQ(firm()->view.sel, 5);
    EXPECT_EQ(list_labels()[5], L"Last [ORBWAVE_MAPLE_V1-04]");
    confirm_list();
    EXPECT_EQ(sub_id(), App_FirmProg::SUB_WRITE);
}

// Cases give after_write with the app expected after Button B: 0 goes to the interactive screen, 2
// restarts the writer with OPT_PREV, 5 goes to the console.
TEST_F(FirmProgTest, AfterWriteSettingPicksTheNextScreen) {
    struct Case {
        int setting, id, option;
    } cases[] = {{0, ORB::APPID_INTERACTIVE, ORB::APPID_FIRMPROG},
                 {2, ORB::APPID_FIRMPROG, App_FirmProg::OPT_PREV},
                 {5, ORB::APPID_CONSOLE, ORB::APPID_FIRMPROG}};
    for (auto& c : cases) {
        cfg.after_write = uint8_t(c.setting);
        remember(st.bin, L"orbwave_maple.bin");
        to_menu(App_FirmProg::OPT_PREV);
        confirm_list();
        ASSERT_TRUE(until([&] { return shows(L"Successfuly witten"); })) << c.setting;
        // next_id of 0 right after one pass shows the switch is already done within that pass.
        key(ORBCUI::KEY_BUTTON_B);
        fpass(1);
        EXPECT_EQ(ORB::the_app.next_id, 0);
        EXPECT_EQ(ORB::the_app.cur_id, c.id) << c.setting;
        // One more pass lets the new screen settle before the next case starts the writer again.
        fpass(1);
    }
}

// ESC after a success returns to the root app (id 0) and must not reset the module, unlike Enter.
TEST_F(FirmProgTest, EscOnSuccessLeavesWithoutReset) {
    remember(st.bin, L"orbwave_maple.bin");
    to_menu(App_FirmProg::OPT_PREV);
    confirm_list();
    ASSERT_TRUE(until([&] { return shows(L"Successfuly witten"); }));
    int resets = link.resets;
    key(ORBCUI::KEY_ESC);
    fpass(2);
    EXPECT_EQ(ORB::the_app.cur_id, 0);
    EXPECT_EQ(link.resets, resets);
}

TEST_F(FirmProgTest, ACorruptVerifyFailsAndEnterWritesAgain) {
    // The simulated boot loader is given a verify fault so the write ends in failure and the
    // screen offers ReWrt.
    link.dev.fault.kind = ORBSIM::BootFault::CORRUPT_VERIFY;
    link.dev.fault.on_type = 0x0B;
    to_menu();
    choose_menu(0);
    confirm_list();
    ASSERT_TRUE(until([&] { return shows(L"Failed to write the firmware file."); }));
    EXPECT_EQ(nav_text(), L"     ↑/Long:MENU         ReWrt/--                ↓/--");
    // Enter restarts the writer: identification again, then the menu with Last highlighted, and
    // confirming it must write the same image in full.
    key(ORBCUI::KEY_CR);
    fpass(2);
    ASSERT_EQ(ORB::the_app.cur_id, ORB::APPID_FIRMPROG);
    ASSERT_TRUE(until([&] { return sub_id() == App_FirmProg::SUB_MENU; }, 3000));
    EXPECT_EQ(firm()->view.sel, 5);
    confirm_list();
    ASSERT_EQ(sub_id(), App_FirmProg::SUB_WRITE);
    ASSERT_TRUE(until([&] { return shows(L"Successfuly witten"); }));
    EXPECT_TRUE(bltest::flash_holds(link.dev.flash, file_bytes(st.bin / "orbwave_maple.bin")));
}

TEST_F(FirmProgTest, AModuleUnpluggedMidWriteFailsInTimeAndIsWrittenAfterwards) {
    // Its cable pulled in the middle of the blocks: nothing answers any more.
    const fs::path big = st.bin / "BIG_MAPLE.BIN";
    // 4 + 64 KiB bytes, seed 9, enough blocks to cut the module off in the middle of writing.
    firmtest::write_file(big, firmtest::image_bytes(4 + 64 * 1024, 9));
    remember(st.bin, L"BIG_MAPLE.BIN");
    to_menu(App_FirmProg::OPT_PREV);
    confirm_list();
    ASSERT_EQ(sub_id(), App_FirmProg::SUB_WRITE);
    // More than 200 writes means the transfer is well under way when the module goes silent.
    ASSERT_TRUE(until([&] { return link.writes > 200; }));
    ASSERT_TRUE(shows(L"Now writing firmware file..."));
    link.mute = true;
    const uint32_t t0 = clock.now_ms();
    ASSERT_TRUE(until([&] { return shows(L"Failed to write the firmware file."); }, 3000));
    EXPECT_LE(clock.now_ms() - t0, 1100u); // the boot loader's 1000 ms time-out
    EXPECT_FALSE(shows(L"Successfuly"));
    EXPECT_FALSE(ORB::orb_prog.busy);
    EXPECT_TRUE(shows(L"hold the program pin low")); // no lines: the module is reset by hand
    // Plugged in again, the module starts afresh; Enter identifies it and Prev writes it whole.
    link.mute = false;
    // Restarting the simulated device models a module plugged in again after it was left
    // half-written.
    link.dev.restart();
    key(ORBCUI::KEY_CR);
    fpass(2);
    ASSERT_TRUE(until([&] { return sub_id() == App_FirmProg::SUB_MENU; }, 3000));
    EXPECT_EQ(firm()->view.sel, 5);
    confirm_list();
    // The larger image needs more passes than the default 20000 allows.
    ASSERT_TRUE(until([&] { return shows(L"Successfuly witten"); }, 40000));
    EXPECT_TRUE(bltest::flash_holds(link.dev.flash, file_bytes(big)));
}

// Sizes 0, 1, 4 and 524289 bytes are each refused: the failure shows and the write counter stays
// the same, so not a byte went to the module.
TEST_F(FirmProgTest, BadImagesAreRefusedBeforeAnythingIsSent) {
    for (size_t size : {size_t(0), size_t(1), size_t(4), size_t(524289)}) {
        firmtest::write_file(st.bin / "BAD_MAPLE.BIN", firmtest::image_bytes(size, 9));
        remember(st.bin, L"BAD_MAPLE.BIN");
        to_menu(App_FirmProg::OPT_PREV);
        int writes = link.writes;
        confirm_list();
        ASSERT_EQ(sub_id(), App_FirmProg::SUB_WRITE) << size;
        EXPECT_TRUE(shows(L"Failed to open the firm file.")) << size;
        EXPECT_EQ(link.writes, writes) << size;
        // After 2900 ms the error is still shown; two more passes of 100 ms later the writer has
        // returned to the root app, so it leaves somewhere between 2900 and 3100 ms.
        fpass(1, 2900);
        EXPECT_EQ(ORB::the_app.cur_id, ORB::APPID_FIRMPROG);
        fpass(2, 100);
        EXPECT_EQ(ORB::the_app.cur_id, 0) << size;
    }
}

// File names with spaces, quotes, shell substitution syntax and non-ASCII characters, in a folder
// whose name also holds a space and non-ASCII characters, are listed and each is written.
TEST_F(FirmProgTest, OddNamesAreListedAndWritten) {
    const char* names[] = {"my image MAPLE.BIN", "q'u\"ote_MAPLE.BIN", "$(touch pwned)_MAPLE.BIN",
                           "日本語_MAPLE.BIN"};
    fs::path dir = tmp.path() / "odd dir 日本";
    // Each image gets its own seed, so the flash check tells which of the four was written.
    unsigned seed = 20;
    for (const char* n : names)
        firmtest::write_file(dir / n, firmtest::image_bytes(600, seed++));
    drop(dir);
    to_menu();
    choose_menu(4); // the dropped folder holds images: its file list
    ASSERT_EQ(sub_id(), App_FirmProg::SUB_FILES);
    ASSERT_EQ(list_labels().size(), 4u);
    // Every file is written in turn; from the second one on the writer is opened again and the
    // dropped folder chosen again.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            to_menu();
            choose_menu(4);
        }
        for (int k = 0; k < i; ++k) {
            key(ORBCUI::KEY_DOWN);
            fpass(1);
        }
        std::wstring label = list_labels()[size_t(i)];
        confirm_list();
        ASSERT_EQ(sub_id(), App_FirmProg::SUB_WRITE);
        ASSERT_TRUE(until([&] { return shows(L"Successfuly witten"); })) << i;
        // Rebuilds the narrow file name from the writer's remembered name, one element per char,
        // to read back the file that was written.
        std::string raw;
        for (wchar_t c : App_FirmProg::_firmfile_name)
            raw += char(c);
        EXPECT_TRUE(bltest::flash_holds(link.dev.flash, file_bytes(dir / raw))) << raw;
        key(ORBCUI::KEY_ESC);
        fpass(2);
    }
    // No file named pwned in the working or image folder shows that the substitution syntax in a
    // name was never run.
    EXPECT_FALSE(fs::exists(cwd_before / "pwned"));
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

// Feeds progress values straight to the write callback and checks the bar and the percent: out of
// 1024, 512 gives 16 of 32 cells and 050%.
TEST_F(FirmProgTest, ProgressBarCellsAndPercent) {
    remember(st.bin, L"orbwave_maple.bin");
    to_menu(App_FirmProg::OPT_PREV);
    confirm_list();
    ASSERT_TRUE(until([&] { return shows(L"Successfuly witten"); }));
    auto* w = dynamic_cast<App_FirmProg::Screen_FileProg*>(firm()->sub.current());
    ASSERT_TRUE(w);
    struct Case {
        uint32_t p;
        int cells;
        const wchar_t* pct;
    } cases[] = {
        {0, 0, L"000%"}, {16, 1, L"001%"}, {512, 16, L"050%"}, {853, 27, L"083%"}, {1024, 32, L"100%"}};
    ORBUTILS::SimpleBuffer<uint8_t> frame;
    for (auto& c : cases) {
        firm()->main_area.clear_screen();
        firm()->log_term.clear_screen();
        // Calls the static callback as the protocol would, with the write screen as object.
        App_FirmProg::Screen_FileProg::cb_protocol(ORB::E_ST_ORBBLP::WRITE_FLASH, 1,
                                                   ORB_APIRET_SUCCESS_W_VALUE(c.p), frame, w);
        std::wstring row = row_text(firm()->main_area, 0);
        EXPECT_EQ(row, L"|" + std::wstring(32, L' ') + L"|") << c.p;
        int coloured = 0;
        const auto& l = firm()->main_area.line(0);
        // Cells 1 to 32 lie between the bars; cell 33 is the closing bar, whose attribute is the
        // uncoloured reference each cell is compared with.
        for (int i = 1; i < 33; ++i)
            if (l.cells[i].attr != l.cells[33].attr) ++coloured;
        EXPECT_EQ(coloured, c.cells) << c.p;
        EXPECT_NE(row_text(firm()->log_term, 0).find(c.pct), std::wstring::npos) << c.p;
    }
}

// Specified Folder with no drop and Last with nothing remembered both turn their row into No Sel
// and keep the menu, and ESC still leaves the writer.
TEST_F(FirmProgTest, SpecifiedFolderWithoutDropSaysNoSelAndEscStillLeaves) {
    to_menu();
    choose_menu(4);
    EXPECT_EQ(list_labels()[4], L"No Sel");
    EXPECT_EQ(sub_id(), App_FirmProg::SUB_MENU);
    choose_menu(5);
    EXPECT_EQ(list_labels()[5], L"No Sel");
    key(ORBCUI::KEY_ESC);
    fpass(2);
    EXPECT_EQ(ORB::the_app.cur_id, 0);
}

TEST_F(FirmProgTest, MenuItemActionsOpenFoldersAndPages) {
    to_menu();
    auto* v = &firm()->view;
    v->update_selection_absolute(0);
    // With action 2 set on row 0, PAGE_UP opens that row's manual page through the shell runner.
    v->action = 2; // as the "?" button of the highlighted row sets it
    key(ORBCUI::KEY_PAGE_UP);
    fpass(1);
    ASSERT_FALSE(opened.empty());
    EXPECT_NE(opened.back().find("MANUAL/en/content/usage/screens/main_menu/firm_prog/bin.html"),
              std::string::npos);
    // The long press of C opens the folder behind the highlighted BIN row.
    key(ORBCUI::KEY_BUTTON_C_LONG);
    fpass(1);
    EXPECT_NE(opened.back().find(st.bin.string()), std::string::npos);
}

TEST_F(FirmProgTest, PauseTimerAcrossTheWrap) {
    // Moves the clock to 1000 ms before its low 16 bits wrap; a 60000 ms timer must not be passed
    // after 59990 ms but must be after 60010 ms, so the count holds across the wrap.
    clock.advance(65536 - (clock.now_ms() & 0xFFFF) - 1000); // 1 s before the 16-bit wrap
    ORB::PauseTimer t;
    t.begin(60000);
    clock.advance(59990);
    EXPECT_FALSE(t.passed());
    clock.advance(20);
    EXPECT_TRUE(t.passed());
}

// ---- builds with the real make ----

class FirmBuildTest : public FirmProgTest {
  protected:
    void to_build_list(int entry = 1) {
        to_menu();
        choose_menu(entry);
        ASSERT_EQ(sub_id(), App_FirmProg::SUB_BUILD);
    }
    // Highlights the row by its index, without keys, so no selection moves happen on the way.
    void select(const std::wstring& label) {
        auto labels = list_labels();
        auto it = std::find(labels.begin(), labels.end(), label);
        ASSERT_NE(it, labels.end());
        firm()->view.update_selection_absolute(short(it - labels.begin()));
    }
    void pick(const std::wstring& label) {
        select(label);
        confirm_list();
    }
    auto* build() { return dynamic_cast<App_FirmProg::Screen_OpusBuild*>(firm()->sub.current()); }
    // True only while the build screen is current and make has ended; it turns false again once a
    // success hands over to the writer.
    bool build_ended() { return build() && !build()->building; }
    // Stops at the pass that started make: a quick make may end in any later pass.
    void start_build(const std::wstring& label) {
        select(label);
        key(ORBCUI::KEY_CR);
        // Up to 100 passes of 10 ms for the pass that starts make.
        ASSERT_TRUE(until([&] { return build() && build()->building; }, 100, 10));
    }
};

// The build list shows the projects sorted, without the common source folder and dot folders;
// moving down twice from no selection highlights ProjA and shows its description.
TEST_F(FirmBuildTest, ProjectListLeavesOutCommonSourceAndDotFolders) {
    to_build_list();
    EXPECT_EQ(list_labels(),
              (std::vector<std::wstring>{L"NoTarget", L"ProjA", L"ProjErr", L"Samples", L"Slow"}));
    EXPECT_NE(title_text().find(L"Opus build"), std::wstring::npos);
    // the description of the highlighted project
    key(ORBCUI::KEY_DOWN);
    key(ORBCUI::KEY_DOWN);
    fpass(1);
    EXPECT_NE(row_text(firm()->info_term, 1).find(L"Project A"), std::wstring::npos);
    EXPECT_NE(log_text().find(L"A test project"), std::wstring::npos);
}

// A clean ProjA build hands its image to the writer, which writes it to flash; the build's error
// log holds an empty first line.
TEST_F(FirmBuildTest, BuildingProjAWritesItsImage) {
    to_build_list();
    start_build(L"ProjA");
    EXPECT_TRUE(shows(L"compiling..."));
    ASSERT_TRUE(until_real([&] { return sub_id() == App_FirmProg::SUB_WRITE; }));
    EXPECT_EQ(fs::current_path(), cwd_before); // the build folder was left
    ASSERT_TRUE(until([&] { return shows(L"Successfuly witten"); }));
    fs::path img = st.wks / "ProjA" / "build" / "ProjA_MAPLE_V1-00.bin";
    EXPECT_TRUE(bltest::flash_holds(link.dev.flash, file_bytes(img)));
    EXPECT_TRUE(shows(L"[ProjA_MAPLE_V1-00.bin]"));
    std::string log;
    std::getline(std::ifstream(st.wks / "ProjA" / "build" / "builderr.log"), log);
    EXPECT_EQ(log, "");
}

TEST_F(FirmBuildTest, CompileAndLinkLinesOnScreen) {
    // Model type 3 keeps the build result on screen instead of writing; the muted link leads to
    // the error screen, from which B opens the menu without a module.
    App_FirmProg::_firmfile_modtype = 3; // build only: the result stays on screen
    ORB::orb_prog.model = 3;
    link.mute = true;
    start(ORB::APPID_FIRMPROG);
    ASSERT_TRUE(until([&] { return sub_id() == App_FirmProg::SUB_ERROR; }, 3000));
    key('B');
    fpass(1);
    choose_menu(1);
    pick(L"ProjA");
    ASSERT_TRUE(until_real([&] { return build_ended(); }));
    EXPECT_TRUE(shows(L"compiling....")); // one dot per source
    EXPECT_TRUE(shows(L"linking..."));
    EXPECT_TRUE(shows(L"Build Successed."));
    EXPECT_NE(log_text().find(L" main.c"), std::wstring::npos);
    EXPECT_NE(log_text().find(L" util.c"), std::wstring::npos);
    EXPECT_TRUE(fs::exists(st.wks / "ProjA" / "build" / "ProjA_MAPLE_V1-00.bin"));
    EXPECT_EQ(sub_id(), App_FirmProg::SUB_BUILD);
    // After about 10 s the result gives way to the project list again, whose five rows are
    // checked.
    fpass(1, 10001);
    fpass(1);
    EXPECT_EQ(firm()->view.size(), 5); // back at the list
}

// A failed build lists each compiler and linker error on its own line and, through Enter, builds
// again; ESC then returns to the list with ProjErr highlighted.
TEST_F(FirmBuildTest, ErrorsAreSummarisedAndEnterRebuilds) {
    to_build_list();
    pick(L"ProjErr");
    ASSERT_TRUE(until_real([&] { return build_ended(); }));
    std::wstring m = main_text();
    EXPECT_NE(m.find(L">> main.cpp:12 expected ';' before 'x'"), std::wstring::npos)
        << std::string(m.begin(), m.end());
    EXPECT_NE(m.find(L">> util.c:3 other.h: No such file or directory"), std::wstring::npos);
    // 64 bytes of the message, no more
    EXPECT_NE(m.find(L">> long.c:7 this message is quite a bit longer than sixty-four bytes so that\n"),
              std::wstring::npos);
    EXPECT_NE(m.find(L">> Linker:Undef:`missing_fn'"), std::wstring::npos);
    EXPECT_NE(m.find(L">> Linker:MultiDefs:`twice'; a.o: first defined here"), std::wstring::npos);
    EXPECT_NE(m.find(L"Error detected during build."), std::wstring::npos);
    EXPECT_NE(log_text().find(L">> ERROR:main.cpp:12 expected"), std::wstring::npos);
    // the whole log reaches the console terminal, the long line included
    key(ORBCUI::KEY_CR);
    fpass(1);
    EXPECT_TRUE(build()->building);
    ASSERT_TRUE(until_real([&] { return build_ended(); }));
    key(ORBCUI::KEY_ESC);
    fpass(1);
    EXPECT_EQ(firm()->view.sel, 2); // ProjErr highlighted
}

// A make that ends well without naming an image gives the writer nothing to open, so it fails
// rather than writing a file left over from before.
TEST_F(FirmBuildTest, ASilentSuccessWritesNothingOld) {
    to_build_list();
    pick(L"NoTarget");
    ASSERT_TRUE(until_real([&] { return sub_id() == App_FirmProg::SUB_WRITE; }));
    EXPECT_TRUE(shows(L"Failed to open the firm file."));
}

// Samples is a group folder holding Nested and ProjC; ESC returns to the top list with Samples,
// row 3, highlighted; Nested holds no sources and after about 3 s the writer returns to the source
// menu.
TEST_F(FirmBuildTest, GroupsNestOneLevelAndEscReturnsWithTheGroupHighlighted) {
    to_build_list();
    pick(L"Samples");
    EXPECT_EQ(list_labels(), (std::vector<std::wstring>{L"Nested", L"ProjC"}));
    key(ORBCUI::KEY_ESC);
    fpass(1);
    EXPECT_EQ(list_labels().size(), 5u);
    EXPECT_EQ(firm()->view.sel, 3);
    pick(L"Samples");
    pick(L"Nested");
    EXPECT_TRUE(shows(L" Cannot find Opus app source files."));
    fpass(1, 3001);
    fpass(2);
    EXPECT_EQ(sub_id(), App_FirmProg::SUB_MENU);
}

// With the apps workspace removed, entry 2 names the missing folder with a trailing slash, and ESC
// returns to the menu.
TEST_F(FirmBuildTest, MissingWorkspaceIsNamed) {
    fs::remove_all(st.apps);
    to_build_list(2);
    EXPECT_TRUE(shows(std::wstring(L"") + (st.apps.wstring()) + L"/ cannot be found."));
    key(ORBCUI::KEY_ESC);
    fpass(2);
    EXPECT_EQ(sub_id(), App_FirmProg::SUB_MENU);
}

// ESC during a running build is held: five passes later make is still running, and after a success
// the writer screen comes up.
TEST_F(FirmBuildTest, AKeyDuringTheBuildWaitsForItsEnd) {
    to_build_list();
    start_build(L"Slow");
    key(ORBCUI::KEY_ESC);
    fpass(5, 2);
    EXPECT_TRUE(build()->building);
    ASSERT_TRUE(until_real([&] { return !build() || !build()->building; }));
    // a success hands over to the writer: the key waits there
    EXPECT_EQ(sub_id(), App_FirmProg::SUB_WRITE);
}

TEST_F(FirmBuildTest, FakeMakeGetsTheExactWords) {
    fs::path bin = tmp.path() / "fakebin";
    fs::path log = tmp.path() / "make.log";
    firmtest::write_file(bin / "make",
                         "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> \"$FAKE_MAKE_LOG\"; done\n"
                         "echo >> \"$FAKE_MAKE_LOG\"\necho '!!!TARGET=Fake.bin'\nexit 0\n");
    // Gives the owner read, write and execute rights so the script can be run.
    fs::permissions(bin / "make", fs::perms::owner_all);
    std::string path = std::getenv("PATH");
    // Putting the fake folder first makes its make win over any real one.
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    setenv("FAKE_MAKE_LOG", log.c_str(), 1);
    ORBSYS::Set_Physical_CPU_COUNT(4);
    cfg.make_jobs = 0;
    cfg.disable_lto = 1;
    link.dev.chip_id = 0x2000B686; // CEDAR
    to_build_list();
    pick(L"ProjA");
    ASSERT_TRUE(until_real([&] { return !build() || !build()->building; }));
    // PATH and the CPU count are put back before the checks.
    setenv("PATH", path.c_str(), 1);
    ORBSYS::Set_Physical_CPU_COUNT(0);
    std::ifstream f(log);
    std::string clean, make;
    std::getline(f, clean);
    std::getline(f, make);
    EXPECT_EQ(clean, "[-j3][USE_APPDEPS=0][ORBWAVE=CEDAR][USE_APPDEPS=0][clean]");
    EXPECT_EQ(make, "[-j3][USE_APPDEPS=0][ORBWAVE=CEDAR][DISABLE_LTO=1]");
}

TEST_F(FirmBuildTest, WithoutMakeTheBuildFails) {
    std::string path = std::getenv("PATH");
    // PATH then names only a folder that does not exist, so no make can be found and the build
    // fails.
    setenv("PATH", (tmp.path() / "nothing").c_str(), 1);
    to_build_list();
    pick(L"ProjA");
    ASSERT_TRUE(until_real([&] { return build_ended(); }));
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(shows(L"Error detected during build."));
}

// A dropped folder of images opens the file list; a project folder and an empty folder both open
// the build screen, and Last keeps showing None.
TEST_F(FirmBuildTest, DroppedFolders) {
    struct Case {
        fs::path dir;
        int sub;
    } cases[] = {{st.drop_bins, App_FirmProg::SUB_FILES},
                 {st.drop_project, App_FirmProg::SUB_BUILD},
                 {st.drop_empty, App_FirmProg::SUB_BUILD}};
    for (auto& c : cases) {
        drop(c.dir);
        to_menu();
        fpass(1);
        EXPECT_EQ(list_labels()[5], L"Last [None]");
        choose_menu(4);
        EXPECT_EQ(sub_id(), c.sub) << c.dir;
    }
    // the single project is built at once; the empty folder has nothing to list
    EXPECT_TRUE(shows(L" Cannot find Opus app source files."));
}

} // namespace
