/*
 * Shows the latest standard-application status message in large text, plus a one-line summary of
 * each message. Each pass first drains the keyboard. Unless a screen change is pending, it then
 * feeds every queued UART byte to an ASCII parser. Each complete message is decoded into a packet
 * and summarised in the info line. An ORBWAVE packet is also kept as last and drawn into the
 * six-row main terminal. Button B cycles the main font, a long B feeds built-in test messages, a
 * long C resets the module, and a long A or an ESC pair leaves.
 */
#include "screens/App_OrbWave.h"

#include "core/keyinput.h"
#include "firmware/firmprog.h"
#include "screens/screen_cfg.h"
#include "serial/serial.h"
#include "term/font.h"
#include "util/printf.h"
#include "util/systime.h"

#include <cstdarg>

namespace ORB {

using namespace ORBCUI;

const wchar_t* const App_OrbWave::TITLE_LONG[2] = {L"標準アプリ ビューア", L"Std App Viewer"};
const wchar_t* const App_OrbWave::LAUNCH_MSG[2] = {
    L"標準アプリ (App_Orbwave) のステータスメッセージ\r\nを大きな文字で表示します。タイムスタンプ、\r\n"
    L"論理ID、シリアル番号、デジタル入力、アナログ\r\n入力(mV)"
    L"です。\r\n左ボタン長押またはESCｷｰを素早く２回押し \r\n"
    L"でビューアを終了します。\r\n",
    L"Shows the status messages of the standard application (App_Orbwave) in large characters: time "
    L"stamp, logical ID, serial number, digital inputs and analogue inputs (mV).\r\nExit the viewer by "
    L"pressing and holding the left button or quickly pressing the ESC key twice.",
};

const char* const App_OrbWave::TEST_DATA[3] = {
    ":7881150175810000380026C9000C04220000FFFFFFFFFFA7\r\n",
    ":788115017581000038002785000C05220000FFFFFFFFFFE9\r\n",
    ":78811501758100003800284F000C02230000FFFFFFFFFF20\r\n",
};
const char* const App_OrbWave::TEST_NAME[3] = {"DATA1", "DATA2", "DATA3"};

namespace {
const uint16_t COLTBL_MAIN[8] = {0x0000, 0xF800, 0x07E0, 0xFFE0, 0x7BFF, 0xF811, 0x07FF, 0xFFDF};

// The engine knows "%b"; the compiler's printf check does not.
void put_fmt(IStreamOut& out, const char* fmt, ...) {
    va_list va;
    va_start(va, fmt);
    vfPrintf(out, fmt, va);
    va_end(va);
}
} // namespace

// Picks an SGR colour by range and prints the value right-aligned in four columns. For example,
// 1200 mV falls in the 1000–1499 band and prints in bold colour 33. Any value of 5000 or more,
// 0xFFFF included, prints as "----" with no colour.
void put_analogue(IStreamOut& out, uint16_t mv) {
    const char* colour = mv < 500    ? "1;34"
                         : mv < 1000 ? "1;32"
                         : mv < 1500 ? "1;33"
                         : mv < 5000 ? "1;31"
                                     : nullptr;
    if (!colour) {
        out << "----";
        return;
    }
    fPrintf(out, "\033[%sm%4d\033[0m", colour, int(mv));
}

App_OrbWave::App_OrbWave()
    : title_term(80, 1, {0, 0, 640, 24}, &ORBARD::M5), scr_term(24, 6, {0, 24, 640, 400}, &ORBARD::M5),
      info_term(120, 2, {0, 424, 640, 32}, &ORBARD::M5), nav_term(64, 1, {0, 456, 640, 24}, &ORBARD::M5) {
    app_id = APPID_STDAPP;
    main_term = &scr_term;
}

void App_OrbWave::setup_screen() {
    ORBFONT::createFontMP10_std(1, 0, 0, 0);
    ORBFONT::createFontShinonome16_std(10, 4, 2, 0);
    ORBFONT::createFontShinonome16_std(11, 8, 4, 768);
    ORBFONT::createFontMP10_std(12, 0, 0, 768);
    ORBFONT::createFontMP12_std(13, 0, 0, 0);
    ORBFONT::createFontShinonome16_std(14, 0, 0, 0);
    // Colours come from this screen's stored configuration, and the title uses them swapped.
    const ScreenCfg cfg = load_screen_cfg(screen_cfg_slot(APPID_STDAPP));
    const uint16_t fg = cfg_rgb565(cfg.fg_color), bg = cfg_rgb565(cfg.bg_color);

    title_term.set_font(14);
    title_term.set_color_default(bg, fg);
    scr_term.set_color_default(fg, bg);
    scr_term.set_palette(COLTBL_MAIN);
    info_term.set_font(13);
    info_term.set_color_default(0x528A, 0x10A2);
    nav_term.set_font(12);
    nav_term.set_color_default(0xFD20, 0x10A2);
    for (auto* t : {&title_term, &scr_term, &info_term, &nav_term}) {
        t->set_cursor_mode(0);
        t->clear_screen();
        t->set_dirty_all();
        t->set_changes(ORBTERM::CHG_REPAINT);
    }
    // Called last, so the main terminal takes its first font from FONT_CYCLE after its colours and
    // palette are set.
    change_screen_font();
}

void App_OrbWave::setup() {
    setup_screen();
    title_term.clear_screen();
    title_term << (g_lang == 0 ? L"\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m 標準ｱﾌﾟﾘ (ｽﾃｰﾀｽ 0x81)"
                               : L"\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m Std App (stat 0x81)");
    nav_term.clear_screen();
    nav_term(' ');
    nav_term << (g_lang == 0 ? L"    --/長押:MENU          ﾌｫﾝﾄ/ﾃｽﾄdat            --/ﾘｾｯﾄ"
                             : L"    --/Long:MENU          Font/test              --/RST");
    update_screen(true);
}

void App_OrbWave::loop() {
    handle_keys();
    // A key may have requested another screen. In that case input stays in the queue and nothing
    // more is drawn.
    if (the_app.next_id != 0) return; // leaving
    process_input();
    screen_refresh();
}

void App_OrbWave::leave() { the_app.request(-1, app_id); }

void App_OrbWave::handle_keys() {
    for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
        const bool right_up = is_right(c) && mouse_kind(c) == MOUSE_UP;
        // ESC and a right-button release are both passed to esc. The screen leaves only when press
        // returns true; an unpaired one is dropped here and never reaches the switch.
        if (c == KEY_ESC || right_up) {
            if (esc.press(ORBSYS::u32GetTick_ms())) {
                leave();
                return;
            }
            continue;
        }
        switch (c) {
        case KEY_BUTTON_B:
            change_screen_font();
            update_screen(true);
            break;
        case KEY_BUTTON_A_LONG:
            leave();
            return;
        case KEY_BUTTON_B_LONG:
            feed_test_data();
            break;
        case KEY_BUTTON_C_LONG:
            if (orb_prog.protocol) orb_prog.protocol->reset_module();
            break;
        default:
            break;
        }
    }
}

void App_OrbWave::process_input() {
    for (int b; (b = the_uart_queue.pop_front()) >= 0;)
        parse_a_byte(uint8_t(b));
}

void App_OrbWave::parse_a_byte(uint8_t b) {
    if (parser(b) == ORBSERCMD::E_ORBSERCMD_COMPLETE) on_message(parser.get_buf());
}

void App_OrbWave::feed_test_data() {
    // The index moves before it is used, so the first long press feeds DATA2, then DATA3, then
    // DATA1, and so on.
    test_index = (test_index + 1) % 3;
    for (const char* p = TEST_DATA[test_index]; *p; ++p)
        if (test_parser(uint8_t(*p)) == ORBSERCMD::E_ORBSERCMD_COMPLETE) on_message(test_parser.get_buf());
    // This clears the summary on_message just printed for the test message, leaving only the test
    // message's name.
    info_term.clear_screen();
    info_term << "TEST DATA: " << TEST_NAME[test_index];
}

void App_OrbWave::on_message(const ORBSERCMD::PayloadBuf& payload) {
    info_term.clear_screen();
    fPrintf(info_term, "PKT(%d)", pkt_count++);
    std::shared_ptr<ORBFMT::OrbPacket> p = ORBFMT::newOrbPacket(payload);
    // Kind 0 covers a message that did not decode into a valid packet. Only ORBWAVE packets go
    // further, yet every complete message has already been counted.
    const int kind = p && p->is_valid() ? int(p->get_type()) : 0;
    fPrintf(info_term, ":Typ=%d", kind);
    if (kind != ORBFMT::PKT_ORBWAVE) return;
    auto& d = ORBFMT::refOrbPacketGen<ORBFMT::OrbPacketOrbwave>(p);
    // Only the four inputs: the upper bits of the state byte would widen the field.
    put_fmt(info_term, ":Lq=%d:Ad=%08X:ID=%02X:DI=%04b", int(d.u8lqi), unsigned(d.u32addr_src),
            unsigned(d.u8lid_src), unsigned(d.u8DI_state & 0x0F));
    // The packet is kept only after its summary is printed. update_screen(false) then rewrites
    // just the values under the existing headings.
    last = std::move(p);
    update_screen(false);
}

// Headings sit on rows 1, 3 and 5, and values on rows 2, 4 and 6. A full redraw clears the
// terminal and rewrites the headings. A partial one only overwrites the values, whose padded
// widths cover the old text. Before the first ORBWAVE packet, only headings appear.
void App_OrbWave::update_screen(bool full) {
    IStreamOut& t = scr_term;
    if (full) scr_term.clear_screen();
    t << "\033[H";
    if (full) {
        t << "\033[1;1H";
        t << (g_lang == 0 ? L"\033[1;30;45mﾀｲﾑCT\033[0m  " : L"\033[1;30;45mTimCT\033[0m  ");
        t << "\033[1;30;45mId#\033[0m ";
        t << (g_lang == 0 ? L"\033[1;30;45mｼﾘｱﾙ番号\033[0m" : L"\033[1;30;45mSerialNo\033[0m");
        t << "\033[3;1H\033[1;30;45m D1 \033[0m \033[1;30;45m D2 \033[0m \033[1;30;45m D3 \033[0m "
             "\033[1;30;45m D4 \033[0m";
        t << "\033[5;1H\033[1;30;45m A1 \033[0m \033[1;30;45m A2 \033[0m \033[1;30;45m A3 \033[0m "
             "\033[1;30;45m A4 \033[0m";
    }
    if (!last) return;
    auto& d = ORBFMT::refOrbPacketGen<ORBFMT::OrbPacketOrbwave>(last);
    fPrintf(t, "\033[2;1H%5d  %3d %8X", int(d.u16timestamp), int(d.u8lid_src), unsigned(d.u32addr_src));

    static const wchar_t* const kOn[4] = {L"\033[31m●", L"\033[32m●", L"\033[33m●", L"\033[34m●"};
    t << "\033[4;1H ";
    // Bit i of the input state lights input i in its own colour; a clear bit shows a hollow circle
    // in colour 35. For state 0x05, inputs 1 and 3 are lit.
    for (int i = 0; i < 4; ++i) {
        if (i) t << "\033[0m   ";
        t << (d.u8DI_state >> i & 1 ? kOn[i] : L"\033[35m〇");
    }
    t << "\033[0m";

    t << "\033[6;1H";
    for (int i = 0; i < 4; ++i) {
        if (i) t << " ";
        put_analogue(t, d.u16adc[i]);
    }
}

void App_OrbWave::change_screen_font() {
    // font_counter % 4 walks FONT_CYCLE, so the call from setup_screen uses font 11 and the next
    // press of B uses 10. Since 256 is a multiple of 4, the uint8_t wrap-around keeps the cycle
    // unbroken.
    const uint8_t id = FONT_CYCLE[font_counter % 4];
    scr_term.set_font(id, MAIN_COLS, MAIN_ROWS);
    scr_term.clear_and_repaint();
    const ORBFONT::FontDef& f = ORBFONT::queryFont(id);
    info_term.clear_screen();
    fPrintf(info_term, "\nFont: %s\n      ID=%d H:%d W:%d W_CHRs:%d", f.name, int(f.id), int(f.height),
            int(f.width), int(f.wide_count));
    ++font_counter;
}

void App_OrbWave::screen_refresh() {
    const uint32_t now = ORBSYS::u32GetTick_ms();
    // Refreshes at most once per 33 ms. The unsigned difference survives tick wrap-around.
    if (now - u32mills <= 32) return;
    u32mills = now;
    scr_term.refresh();
    info_term.refresh();
    nav_term.refresh();
    title_term.refresh();
}

} // namespace ORB
