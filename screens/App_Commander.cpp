/*
 * Provides a three-tab screen that builds command payloads, sends them ASCII-framed over the
 * second serial port, and logs each frame. App_Commander owns five terminals and a tab widget.
 * Each tab handler builds its sub-screen object into hndlr_dc on EV_SETUP, then forwards loop and
 * key events to that object. Each pass of the main loop drains the keyboard, gives frame-wide keys
 * the first claim, passes the other keys to the current tab, runs the tab's loop, and refreshes
 * the terminals at most about every 32 ms. On the two command tabs, every edit rebuilds the
 * command and sends it at once.
 */
#include "screens/App_Commander.h"

#include "core/keyinput.h"
#include "firmware/file.h"
#include "firmware/firmprog.h"
#include "screens/screen_cfg.h"
#include "screens/screen_text.h"
#include "serial/serial.h"
#include "term/font.h"
#include "util/printf.h"
#include "util/systime.h"
#include "widgets/cui_button.h"
#include "widgets/cui_listview.h"

#include <memory>
#include <string>

namespace ORB {

using namespace ORBCUI;

// Index 0 holds the Japanese text and index 1 the English text, chosen through lang().
const wchar_t* const App_Commander::TITLE_LONG[2] = {L"Commander コマンダー (命令送信)",
                                                     L"Commander (send an order to a child device)"};
const wchar_t* const App_Commander::LAUNCH_MSG[2] = {
    L"Commander は子機に命令を送信します。\r\n\r\nCommander から命令を送信する親機には App_Sails を\r\n"
    L"書き込みます。アプリケーションIDとチャネルは App_Sails と\r\n子機で同じ設定にします。\r\n",
    L"Commander will send an order to child devices.\r\n\r\nApp_Sails is written to the parent machine that "
    L"sends commands from the Commander. Application ID and Channel are set the same for App_Sails and the "
    L"child device.\r\n",
};
const wchar_t* const App_Commander::HELP_0x80[2] = {L"app_loc:MANUAL/jp/commander_0x80.html",
                                                    L"app_loc:MANUAL/en/commander_0x80.html"};
const wchar_t* const App_Commander::HELP_0x90[2] = {L"app_loc:MANUAL/jp/commander_0x90.html",
                                                    L"app_loc:MANUAL/en/commander_0x90.html"};

namespace {
// Eight-entry colour tables that set_up_terms applies to the main and tab terminals.
const uint16_t COLTBL_MAIN[8] = {0x0000, 0xF800, 0x07E0, 0xFFE0, 0x7BFF, 0xF811, 0x07FF, 0xFFDF};
const uint16_t COLTBL_TABS[8] = {0x0000, 0xF800, 0x07E0, 0xFFE0, 0x001F, 0xF81F, 0x07FF, 0xFFDF};
constexpr const char* kBanner = "\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m ";

// Any g_lang value other than 1 falls back to index 0.
int lang() { return g_lang == 1 ? 1 : 0; }
const wchar_t* tr(const wchar_t* ja, const wchar_t* en) { return lang() == 0 ? ja : en; }

// Offers one code to every button of a set, as the set's own check does for the first code
// of the queue, and runs the callback of a button whose press completed. True when taken.
bool offer(ORB_WidSet_Buttons& set, int code) {
    // Unlike the set's own check, every button sees the code, so several buttons may take the same
    // one.
    bool taken = false;
    for (size_t i = 0; i < set.size(); ++i) {
        ORB_Button& b = set[i];
        if (!b.key_event(code)) continue;
        taken = true;
        if (!b.fired) continue;
        b.fired = false;
        if (set.ev) set.ev->call_ev_btn_press(int(i), int(i), set.user_data[i]);
    }
    return taken;
}

// The escape sequence counts rows and columns from 1, so the 0-based arguments are increased by
// one.
void at(ORBTERM::ITerm& t, int col, int row) { fPrintf(t, "\033[%d;%dH", row + 1, col + 1); }

// Steps v within [lo, hi], wrapping at both ends.
template <class T> T step(T v, int d, int lo, int hi) {
    // Wraps to the other end: with lo -1 and hi 8, stepping 8 up gives -1, and stepping -1 down
    // gives -2, which becomes 8.
    int n = int(v) + d;
    if (n > hi) n = lo;
    if (n < lo) n = hi;
    return T(n);
}

// Rows and columns of the value fields (0-based). Values sit in the gap after "▽".
constexpr int kValueCol = 22;
// Columns of the down and up buttons on each value row; kRowSend is the row of the send and help
// buttons.
constexpr int kDownCol = 17, kUpCol = 30;
constexpr int kRowHeader = 1, kRowFirst = 3, kRowSend = 14;
} // namespace

// ---------------------------------------------------------------------------- tab 0

struct App_Commander::SCR_OPEN : APP_HANDLR_DC {
    App_Commander& app;
    ORB_ListView view{2, 32};

    explicit SCR_OPEN(App_Commander& a) : app(a) {
        app.set_title_bar(0);
        app.set_nav(L"    ↑/長押:戻る           選択/--                ↓/ﾘｾｯﾄ",
                    L"    ↑/Long:BACK         SELECT/--                ↓/RST");
        app.scr_term.clear_screen();
        // The values 1 and 2 given here are the tab indexes that result() switches to.
        view.push_back(tr(L"App_Orbwave 0x80ｺﾏﾝﾄﾞ", L"App_Orbwave 0x80 cmd"), 1);
        view.push_back(L"ZEDOZO POD LED", 2);
        view.attach_term(app.scr_term, 1, 2, false);
        view.update_selection_absolute(0);
        // Shows the text of the first entry, to match the selection made just above.
        describe(0);
    }

    void describe(int i) {
        static const wchar_t* const kText[2][2][2] = {
            {{L"ORBWAVE 標準アプリ (App_Orbwave) の 0x80 コマンドを送信します。0x80 コマンドは無線経由"
              L"で相手側のデジタル・PWMポートを制御します。",
              L"(BENCH に接続する ORBWAVE には App_Sails または DONGLAR 用の App_Orbwave を書き込み、"
              L"互いに通信する ORBWAVE 同士は同じアプリケーションIDと無線チャネルに設定します。)"},
             {L"通知用 POD (ZEDOZO POD) の LED を制御します。",
              L"(BENCH に接続する ORBWAVE には App_Sails を書き込み、互いに通信する ORBWAVE 同士は同じ"
              L"アプリケーションIDと無線チャネルに設定します。)"}},
            {{L"Sends the 0x80 command of the ORBWAVE standard application (App_Orbwave).The 0x80 command "
              L"controls the other side's digital PWM port via radio.",
              L"(The ORBWAVE to be connected to the BENCH is programmed with App_Sails or App_Orbwave for "
              L"DONGLAR, and the ORBWAVEs to be connected to each other are configured with the same "
              L"Application ID and Radio channel.)"},
             {L"LED control for notification POD (ZEDOZO POD).",
              L"(The ORBWAVE to be connected to the BENCH is programmed with App_Sails, and the ORBWAVEs to "
              L"be connected to each other are configured with the same Application ID and Radio "
              L"channel.)"}},
        };
        ORBTERM::ITerm& t = app.scr_term;
        // Clears from row 4 to the bottom before writing new text from row 5, so a shorter text
        // leaves no remnants.
        for (int r = 4; r < t.get_rows(); ++r) {
            at(t, 0, r);
            t << "\033[K";
        }
        at(t, 0, 5);
        t << "\033[32m";
        // Wraps one column short of the terminal width.
        put_wrapped(t, kText[lang()][i][0], t.get_cols() - 1);
        t << "\r\n\r\n";
        put_wrapped(t, kText[lang()][i][1], t.get_cols() - 1);
        t << "\033[0m";
    }

    void result() {
        if (view.completed) {
            view.completed = false;
            // get_value returns the number given at push_back, which is the index of the tab to
            // open.
            app.tabs.req_tab = int8_t(view.get_value(view.sel)); // switched on the next pass
        } else if (view.sel >= 0) {
            // Any other change of selection only redraws the description.
            describe(view.sel);
        }
    }

    void key(int code) {
        switch (code) {
        // Maps the hardware buttons A, B and C to up, enter and down for the list view.
        case KEY_BUTTON_A:
            code = KEY_UP;
            break;
        case KEY_BUTTON_B:
            code = KEY_CR;
            break;
        case KEY_BUTTON_C:
            code = KEY_DOWN;
            break;
        default:
            break;
        }
        if (view.key_event(code)) result();
    }

    void loop() {
        // Polls the view with -1 as the code; a true result is handled as after a key.
        if (view.key_event(-1)) result();
    }
};

// ---------------------------------------------------------------------------- tab 1

struct App_Commander::SCR_ORBWAVE80 : APP_HANDLR_DC {
    App_Commander& app;
    // -1 means all devices; it is shown as ALL and sent as 0x78.
    int8_t dest = -1;
    // di_st holds one on/off flag per digital port, and di_se holds the matching select flags;
    // both become bit masks in the command.
    int8_t di_st[4] = {1, 1, 0, 0};
    int8_t di_se[4] = {1, 1, 0, 0};
    // 0 to 10 is a PWM level in tenths; 11 means no value, drawn as dashes and sent as 0xFFFF.
    int8_t pwm_st[4] = {8, 11, 11, 11};
    // Starts true so the first loop pass draws the values.
    bool changed = true;
    ORB_WidSet_Buttons btns;

    static constexpr int kRowDI = 5, kRowSel = 7, kRowPwm = 9;
    static constexpr const char kSelKeys[] = "qwer";
    static constexpr const char kPwmKeys[] = "asdf";

    explicit SCR_ORBWAVE80(App_Commander& a) : app(a), btns(a.scr_term) {
        app.set_title_bar(1);
        app.set_nav(L"    --/長押:戻る           送信/--                --/ﾘｾｯﾄ",
                    L"    --/Long:BACK           Trns/--                --/RST");
        ORBTERM::ITerm& t = app.scr_term;
        t.clear_screen();
        at(t, 0, kRowHeader);
        t << tr(L"             [標準ｱﾌﾟﾘ 0x80ｺﾏﾝﾄﾞ]", L"             [Std App  0x80 cmd]");
        at(t, 0, kRowFirst);
        t << L"    DestID       (I)▽        △(i)";
        at(t, 0, kRowDI);
        t << L"    DI1(1) 〇   DI2(2) 〇   DI3(3) 〇   DI4(4) 〇 ";
        at(t, 0, kRowSel);
        t << L"    SEL(q) Ｎ   SEL(w) Ｎ   SEL(e) Ｎ   SEL(r) Ｎ ";
        for (int r : {kRowPwm, kRowPwm + 2}) {
            at(t, 0, r);
            fPrintf(t, "    PWM%d(%c) |0123456789|    PWM%d(%c) |0123456789|", r == kRowPwm ? 1 : 3,
                    r == kRowPwm ? 'a' : 'd', r == kRowPwm ? 2 : 4, r == kRowPwm ? 's' : 'f');
        }
        using S = SCR_ORBWAVE80;
        // The buttons sit at kDownCol and kUpCol, over the "(I)▽" and "△(i)" text printed on that
        // row.
        btns.add<S>(kDownCol, kRowFirst, L"(I)▽", &S::id_dn, this);
        btns.add<S>(kUpCol, kRowFirst, L"△(i)", &S::id_up, this);
        wchar_t label[16];
        for (int i = 0; i < 4; ++i) {
            swprintf(label, 16, L"DI%d(%d)", i + 1, i + 1);
            // Columns 4, 16, 28 and 40 match the positions of the labels in the DI and SEL rows
            // drawn above.
            btns.add<S>(uint8_t(4 + 12 * i), kRowDI, label, &S::di_state, this, unsigned(i));
            swprintf(label, 16, L"SEL(%c)", kSelKeys[i]);
            btns.add<S>(uint8_t(4 + 12 * i), kRowSel, label, &S::di_sel, this, unsigned(i));
            swprintf(label, 16, L"PWM%d(%c)", i + 1, kPwmKeys[i]);
            // Two PWM buttons per row, at columns 4 and 28, on rows 9 and 11.
            btns.add<S>(uint8_t(4 + 24 * (i % 2)), uint8_t(kRowPwm + 2 * (i / 2)), label, &S::pwm, this,
                        unsigned(i));
        }
        btns.add<S>(30, kRowSend, tr(L"送信(SPACE)", L"Trns(SPACE)"), &S::fire, this);
        btns.add<S>(50, kRowSend, tr(L"ﾍﾙﾌﾟ(h)", L"Help(h)"), &S::web, this);
    }

    void draw() {
        ORBTERM::ITerm& t = app.scr_term;
        at(t, kValueCol, kRowFirst);
        if (dest < 0)
            t << "   ALL";
        else
            fPrintf(t, "%6d", int(dest));
        for (int i = 0; i < 4; ++i) {
            // Column 11 + 12i lands on the marker that follows each "DIn(n) " label.
            at(t, 11 + 12 * i, kRowDI);
            t << (di_st[i] ? L"●" : L"〇");
            at(t, 11 + 12 * i, kRowSel);
            t << (di_se[i] ? L"Ｙ" : L"Ｎ");
            at(t, 12 + 24 * (i % 2), kRowPwm + 2 * (i / 2));
            // Any level above 10 is drawn as dashes.
            if (pwm_st[i] > 10) {
                t << "|----------|";
                continue;
            }
            // Reverse video covers the digits below the level and is turned off at the level:
            // level 3 highlights 0 to 2, level 0 none and level 10 all.
            t << "|\033[7m";
            for (int k = 0; k < 10; ++k) {
                if (k == pwm_st[i]) t << "\033[0m";
                t(char('0' + k));
            }
            t << "\033[0m|";
        }
        // Buttons over the rows just written.
        btns.update_view();
    }

    // Payload: destination, 0x80, 0x01, the DI state mask, the DI select mask, then four PWM
    // values as big-endian 16-bit words. The flag argument is not read.
    void generate_command(bool) {
        auto& b = app.cmd.get_buf();
        b.clear();
        b.push_back(dest < 0 ? 0x78 : uint8_t(dest));
        b.push_back(0x80);
        b.push_back(0x01);
        uint8_t st = 0, se = 0;
        for (int i = 0; i < 4; ++i) {
            // Port i sets bit i: ports 1 and 2 on give 0x03.
            st = uint8_t(st | (di_st[i] ? 1 << i : 0));
            se = uint8_t(se | (di_se[i] ? 1 << i : 0));
        }
        b.push_back(st);
        b.push_back(se);
        for (int i = 0; i < 4; ++i) {
            // Scales the level to 0–1024: 5 gives 512 (0x0200), and 10 gives 1024.
            const uint16_t v = pwm_st[i] > 10 ? 0xFFFF : uint16_t(pwm_st[i] * 1024 / 10);
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v & 0xFF));
        }
        app.send_command();
    }
    // Every edit marks the screen for redrawing and sends the updated command at once.
    void change() {
        changed = true;
        generate_command(true);
    }

    void id_up(int, unsigned) {
        dest = step(dest, 1, -1, 8);
        change();
    }
    void id_dn(int, unsigned) {
        dest = step(dest, -1, -1, 8);
        change();
    }
    void di_state(int, unsigned i) {
        // Masking with 3 keeps the index within the four ports.
        di_st[i & 3] ^= 1;
        change();
    }
    void di_sel(int, unsigned i) {
        di_se[i & 3] ^= 1;
        change();
    }
    void pwm(int, unsigned i) {
        // Steps through 0 to 11 and wraps from 11 back to 0, so the "no value" state is part of
        // the cycle.
        pwm_st[i & 3] = step(pwm_st[i & 3], 1, 0, 11);
        change();
    }
    void fire(int, unsigned) { generate_command(true); }
    void web(int, unsigned) { shell_open_help(HELP_0x80[lang()]); }

    void key(int code) {
        // Buttons get the first claim on every code, including the ones the switch below also
        // handles.
        if (offer(btns, code)) return;
        switch (code) {
        case ' ':
        case KEY_BUTTON_B:
            fire(0, 0);
            return;
        case 'I':
            id_dn(0, 0);
            return;
        case 'i':
            id_up(0, 0);
            return;
        case 'h':
            web(0, 0);
            return;
        default:
            break;
        }
        // The digit keys 1 to 4 toggle ports 1 to 4.
        if (code >= '1' && code <= '4') di_state(0, unsigned(code - '1'));
        for (unsigned i = 0; i < 4; ++i) {
            // q, w, e and r toggle the selects, and a, s, d and f step the PWM levels, in port
            // order.
            if (code == kSelKeys[i]) di_sel(0, i);
            if (code == kPwmKeys[i]) pwm(0, i);
        }
    }

    void loop() {
        // Calls offer with -1 on every pass, so a button that reports a completed press is handled
        // even when no key arrived.
        offer(btns, -1);
        // Drawing happens only after a change, not on every pass.
        if (!changed) return;
        changed = false;
        draw();
    }
};

// ---------------------------------------------------------------------------- tab 2

struct App_Commander::SCR_NOTICE1 : APP_HANDLR_DC {
    App_Commander& app;
    // The destination ranges from 1 to 8, with no all-devices value on this tab.
    int8_t dest = 1;
    int8_t colour = 0;
    int8_t blink = 0;
    int8_t bright = 15;
    int8_t dur = 4;
    bool changed = true;
    ORB_WidSet_Buttons btns;

    // Light durations in seconds, indexed by dur; the default index 4 gives 60 s.
    static constexpr uint16_t kDurations[8] = {10, 20, 30, 45, 60, 90, 120, 300};

    explicit SCR_NOTICE1(App_Commander& a) : app(a), btns(a.scr_term) {
        app.set_title_bar(2);
        app.set_nav(L"    --/長押:戻る           点灯/--                --/ﾘｾｯﾄ",
                    L"    --/Long:BACK             ON/--                --/RST");
        ORBTERM::ITerm& t = app.scr_term;
        t.clear_screen();
        at(t, 0, kRowHeader);
        t << tr(L"             [ZEDOZO POD LED 点灯制御]", L"             [ZEDOZO POD LED ON/OFF CONTROL]");
        using S = SCR_NOTICE1;
        // Ties each row's text to the labels and handlers of its down and up buttons, so the loop
        // below can build all five rows alike.
        struct Row {
            const wchar_t* text;
            const wchar_t *dn, *up;
            void (S::*fdn)(int, unsigned);
            void (S::*fup)(int, unsigned);
        } rows[] = {
            {L"    LD(Chld)     (I)▽        △(i)", L"(I)▽", L"△(i)", &S::id_dn, &S::id_up},
            {L"    Color        (C)▽        △(c)", L"(C)▽", L"△(c)", &S::col_dn, &S::col_up},
            {L"    Brightness   (B)▽        △(b)", L"(B)▽", L"△(b)", &S::bri_dn, &S::bri_up},
            {L"    Blink        (P)▽        △(p)", L"(P)▽", L"△(p)", &S::pat_dn, &S::pat_up},
            {L"    Light Dur    (D)▽        △(d)", L"(D)▽", L"△(d)", &S::dur_dn, &S::dur_up},
        };
        for (int i = 0; i < 5; ++i) {
            // The value rows are 3, 5, 7, 9 and 11.
            const uint8_t r = uint8_t(kRowFirst + 2 * i);
            at(t, 0, r);
            t << rows[i].text;
            btns.add<S>(kDownCol, r, rows[i].dn, rows[i].fdn, this);
            btns.add<S>(kUpCol, r, rows[i].up, rows[i].fup, this);
        }
        btns.add<S>(20, kRowSend, tr(L"消灯(x)", L"OFF(x)"), &S::turn_off, this);
        btns.add<S>(30, kRowSend, tr(L"点灯(SPACE)", L"ON(SPACE)"), &S::turn_on, this);
        btns.add<S>(50, kRowSend, tr(L"ﾍﾙﾌﾟ(h)", L"Help(h)"), &S::web, this);
    }

    void draw() {
        // Terminal colour codes indexed by colour; entries 6 and 7 are both white.
        static const char* const kColEsc[8] = {"31", "32", "34", "33", "35", "36", "37", "37"};
        static const wchar_t* const kColName[2][8] = {
            {L"赤", L"緑", L"青", L"黄", L"紫", L"水", L"白", L"白"},
            {L"Rd", L"Gr", L"Bl", L"Ye", L"Pu", L"Cy", L"Wh", L"Wh"},
        };
        static const wchar_t* const kBlink[2][4] = {
            {L" 点灯 ", L" 点滅1", L" 点滅2", L" 点滅3"},
            {L" Con't", L" Blnk1", L" Blnk2", L" Blnk3"},
        };
        ORBTERM::ITerm& t = app.scr_term;
        at(t, kValueCol, kRowFirst);
        fPrintf(t, "%6d", int(dest));
        at(t, kValueCol, kRowFirst + 2);
        // Prints the colour number in reverse video in that colour, followed by its name.
        fPrintf(t, "\033[7;%sm%d:", kColEsc[colour], int(colour));
        t << kColName[lang()][colour] << "\033[0m  ";
        at(t, kValueCol, kRowFirst + 4);
        fPrintf(t, "%3d/15", int(bright));
        at(t, kValueCol, kRowFirst + 6);
        t << kBlink[lang()][blink];
        at(t, kValueCol, kRowFirst + 8);
        fPrintf(t, "%4d", int(kDurations[dur]));
        t << tr(L"秒", L"s.");
        btns.update_view();
    }

    // Payload: destination, 0x90, then 0x02 for on or 0x01 for off, 0x01, colour, blink and
    // brightness, where off sends brightness 0. Only when on does it add 0x02, 0xFF and the
    // duration as a big-endian word: 60 s gives 0x00 0x3C.
    void generate_command(bool on) {
        auto& b = app.cmd.get_buf();
        b.clear();
        b.push_back(uint8_t(dest));
        b.push_back(0x90);
        b.push_back(on ? 0x02 : 0x01);
        b.push_back(0x01);
        b.push_back(uint8_t(colour));
        b.push_back(uint8_t(blink));
        b.push_back(on ? uint8_t(bright) : 0x00);
        if (on) {
            b.push_back(0x02);
            b.push_back(0xFF);
            b.push_back(uint8_t(kDurations[dur] >> 8));
            b.push_back(uint8_t(kDurations[dur] & 0xFF));
        }
        app.send_command();
    }
    void change() {
        changed = true;
        generate_command(true);
    }

    void id_up(int, unsigned) { set(dest, 1, 1, 8); }
    void id_dn(int, unsigned) { set(dest, -1, 1, 8); }
    void col_up(int, unsigned) { set(colour, 1, 0, 7); }
    void col_dn(int, unsigned) { set(colour, -1, 0, 7); }
    void bri_up(int, unsigned) { set(bright, 1, 0, 15); }
    void bri_dn(int, unsigned) { set(bright, -1, 0, 15); }
    void pat_up(int, unsigned) { set(blink, 1, 0, 3); }
    void pat_dn(int, unsigned) { set(blink, -1, 0, 3); }
    void dur_up(int, unsigned) { set(dur, 1, 0, 7); }
    void dur_dn(int, unsigned) { set(dur, -1, 0, 7); }
    void turn_on(int, unsigned) { generate_command(true); }
    void turn_off(int, unsigned) { generate_command(false); }
    void web(int, unsigned) { shell_open_help(HELP_0x90[lang()]); }

    // Every step wraps within its range, then sends the on command right away through change().
    void set(int8_t& v, int d, int lo, int hi) {
        v = step(v, d, lo, hi);
        change();
    }

    void key(int code) {
        // Buttons get the first claim; in the switch below, an upper-case letter steps a value
        // down and a lower-case letter steps it up.
        if (offer(btns, code)) return;
        switch (code) {
        case ' ':
        case KEY_BUTTON_B:
            turn_on(0, 0);
            break;
        case 'x':
            turn_off(0, 0);
            break;
        case 'I':
            id_dn(0, 0);
            break;
        case 'i':
            id_up(0, 0);
            break;
        case 'C':
            col_dn(0, 0);
            break;
        case 'c':
            col_up(0, 0);
            break;
        case 'B':
            bri_dn(0, 0);
            break;
        case 'b':
            bri_up(0, 0);
            break;
        case 'P':
            pat_dn(0, 0);
            break;
        case 'p':
            pat_up(0, 0);
            break;
        case 'D':
            dur_dn(0, 0);
            break;
        case 'd':
            dur_up(0, 0);
            break;
        case 'h':
            web(0, 0);
            break;
        default:
            break;
        }
    }

    void loop() {
        // Same order as in the other tab: buttons are polled first, and drawing happens only after
        // a change.
        offer(btns, -1);
        if (!changed) return;
        changed = false;
        draw();
    }
};

// ---------------------------------------------------------------------------- the frame

App_Commander::App_Commander()
    : title_term(80, 1, {0, 0, 640, 24}, &ORBARD::M5), tab_term(80, 2, {0, 24, 640, 16}, &ORBARD::M5),
      scr_term(80, 20, {0, 40, 640, 300}, &ORBARD::M5), log_term(128, 12, {0, 340, 640, 116}, &ORBARD::M5),
      nav_term(64, 1, {0, 456, 640, 24}, &ORBARD::M5), tabs(tab_term, this) {
    app_id = APPID_COMMANDER;
    // The main screen terminal serves as the app's main terminal.
    main_term = &scr_term;
}

App_Commander::~App_Commander() {
    // The sub-screen's buttons go before the terminals they are drawn in.
    hndlr = nullptr;
    // Destroying the sub-screen here removes its buttons while the terminals they draw in still
    // exist.
    hndlr_dc.reset();
}

void App_Commander::setup_screen() {
    // Font slots 1, 10, 11 and 12 are the ones the terminals below select.
    ORBFONT::createFontMP10_std(1, 0, 0, 0);
    ORBFONT::createFontShinonome16_std(10, 0, 0, 0);
    ORBFONT::createFontShinonome16_std(11, 0, 0, 0);
    ORBFONT::createFontMP10_std(12, 0, 0, 0x300);
    const ScreenCfg cfg = load_screen_cfg(screen_cfg_slot(APPID_COMMANDER));
    // Colours from the saved screen configuration; the title bar takes the pair in the reverse
    // order to the main screen.
    const uint16_t fg = cfg_rgb565(cfg.fg_color), bg = cfg_rgb565(cfg.bg_color);
    set_up_terms({
        {title_term, 11, bg, fg},
        {tab_term, 10, bg, 0x8410, COLTBL_TABS},
        {scr_term, 10, fg, bg, COLTBL_MAIN},
        {log_term, 1, 0x528A, 0x10A2},
        {nav_term, 12, 0xFD20, 0x10A2},
    });
}

void App_Commander::setup() {
    setup_screen();
    // The order of adding sets the tab indexes 0, 1 and 2, which the list entries and the 't' and
    // 'n' keys rely on.
    tabs.add<App_Commander>(L"---", &App_Commander::hndr_SCR_OPEN);
    tabs.add<App_Commander>(L"ORBWAVE", &App_Commander::hndr_SCR_ORBWAVE80);
    tabs.add<App_Commander>(L"ZEDOZO", &App_Commander::hndr_SCR_NOTICE1);
    tabs.update_view();
    // Runs the current tab's loop once so its screen appears without waiting for the first loop
    // pass.
    call_hndlr_loop(); // the first tab draws at once
}

void App_Commander::set_title_bar(int n) {
    static const char* const kSub[3] = {": ---", ": ORBWAVE", ": ZEDOZO"};
    title_term.clear_screen();
    // Any n outside 0 to 2 shows the first subtitle.
    title_term << kBanner << tr(L"コマンダー", L"Commander") << kSub[n < 0 || n > 2 ? 0 : n];
}

void App_Commander::set_nav(const wchar_t* ja, const wchar_t* en) {
    nav_term.clear_screen();
    nav_term << tr(ja, en);
}

void App_Commander::leave() { the_app.request(-1, app_id); }

void App_Commander::switch_tab(int n) {
    // Clears any pending request so that it cannot override this direct switch.
    tabs.req_tab = -1;
    tabs.cur_tab = int8_t(n);
    // Notifies the tab owner as a press on tab n would.
    if (tabs.ev) tabs.ev->call_ev_tab_press(n);
    tabs.update_view();
}

bool App_Commander::frame_key(int c, uint32_t now) {
    // Releasing the right mouse button counts as ESC.
    const bool right_up = is_right(c) && mouse_kind(c) == MOUSE_UP;
    if (c == KEY_ESC || right_up) {
        if (!esc.press(now)) return false; // a first press still reaches the tab
        leave();
        return true;
    }
    switch (c) {
    case KEY_BUTTON_A_LONG:
        leave();
        return true;
    case KEY_BUTTON_C_LONG:
        // A long press of C resets the module only when a programming protocol is present.
        if (orb_prog.protocol) orb_prog.protocol->reset_module();
        return true;
    // 't' and 'n' jump straight to the ORBWAVE and ZEDOZO tabs.
    case 't':
        switch_tab(1);
        return true;
    case 'n':
        switch_tab(2);
        return true;
    default:
        return false;
    }
}

void App_Commander::loop() {
    tabs.check_events();
    // While the prompt is open the keys are its own.
    if (!tabs.confirm_mode) {
        const uint32_t now = ORBSYS::u32GetTick_ms();
        // Drains every byte waiting in the keyboard queue on each pass.
        for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
            if (frame_key(c, now)) {
                // Once an app switch is requested, the remaining keys stay in the queue and the
                // loop returns.
                if (the_app.next_id != 0) return;
                continue;
            }
            // Keys the frame does not take go to the current tab handler as EV_KEY.
            if (hndlr) (this->*hndlr)(EV_KEY, uint32_t(c));
        }
    }
    // Runs the current tab's loop even when no key arrived.
    call_hndlr_loop();
    screen_refresh();
}

void App_Commander::send_command() {
    std::string frame;
    ORBSERCMD::StringOut out(frame);
    // Frames the shared command payload in the ASCII format, so the log shows exactly what is
    // written.
    ORBSERCMD::AsciiParser::s_vOutput(cmd.get_buf(), out);
    const bool open = Serial2.is_open();
    fPrintf(log_term, "[%u] ", unsigned(ORBSYS::u32GetTick_ms()));
    // With the port closed, the frame is only logged, marked "(no port)".
    if (!open) log_term << "(no port) ";
    log_term << frame.c_str();
    if (open) Serial2.write(reinterpret_cast<const uint8_t*>(frame.data()), int(frame.size()));
}

template <class S> void App_Commander::run_tab(uint32_t ev, uint32_t arg) {
    switch (ev) {
    case EV_SETUP:
        // EV_SETUP replaces the previous sub-screen; the new object's constructor draws its
        // screen.
        hndlr_dc = std::make_unique<S>(*this);
        break;
    case EV_LOOP:
        // Loop and key events reach the sub-screen only when get_dc returns an object.
        if (auto* s = get_dc<S>()) s->loop();
        break;
    case EV_KEY:
        if (auto* s = get_dc<S>()) s->key(int(arg));
        break;
    default:
        break;
    }
}

void App_Commander::hndr_SCR_OPEN(uint32_t ev, uint32_t arg) { run_tab<SCR_OPEN>(ev, arg); }
void App_Commander::hndr_SCR_ORBWAVE80(uint32_t ev, uint32_t arg) { run_tab<SCR_ORBWAVE80>(ev, arg); }
void App_Commander::hndr_SCR_NOTICE1(uint32_t ev, uint32_t arg) { run_tab<SCR_NOTICE1>(ev, arg); }

void App_Commander::screen_refresh() {
    const uint32_t now = ORBSYS::u32GetTick_ms();
    // The unsigned subtraction stays correct when the tick wraps; the terminals refresh only once
    // more than 32 ms have passed.
    if (now - u32mills <= 32) return;
    u32mills = now;
    title_term.refresh();
    tab_term.refresh();
    scr_term.refresh();
    log_term.refresh();
    nav_term.refresh();
}

} // namespace ORB
