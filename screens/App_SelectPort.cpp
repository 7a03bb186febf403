/*
 * Lets the user choose a serial port. setup scans the ports and installs either the list handler
 * or the not-found handler. loop runs the installed handler, then redraws the four terminals at
 * least 33 ms apart unless forced. The list handler makes one row per scanned port and keeps the
 * bare device name in the row's data. When the screen was opened with APPID_SELECT_PORT, it queues
 * the key for the port the settings name. Choosing a row opens that device through serial2_open:
 * on failure the screen stays and shows the reason, on success it calls the_app.request(-1,
 * APPID_SELECT_PORT).
 */
#include "screens/App_SelectPort.h"

#include "core/keyinput.h"
#include "firmware/serial2_port.h"
#include "screens/screen_keys.h"
#include "screens/screen_text.h"
#include "serial/serial.h"
#include "term/font.h"
#include "util/systime.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace ORB {

using namespace ORBCUI;

const wchar_t* const App_SelectPort::TITLE_LONG[2] = {L"シリアルポートの選択", L"Select SERIAL port"};
const wchar_t* const App_SelectPort::LAUNCH_MSG[2] = {
    L"シリアルポートを選択します。\r\n※ Alt(Cmd)+0..9での操作も可能です。\r\n",
    L"Select SERIAL PORT\r\n※ It can be seleceted by Alt(Cmd)+0..9 operation as well.\r\n",
};

namespace {
constexpr const char* kBanner = "\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m";

// Why an open failed, in the user's language (the libc text is English).
std::string open_reason(int err, bool ja) {
    if (ja) {
        switch (err) {
        case EACCES:
        case EPERM:
            return "アクセス権がありません";
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return "デバイスがありません";
        case EBUSY:
            return "使用中です";
        default:
            break;
        }
    }
    return std::strerror(err ? err : EIO);
}

// Each byte is widened as unsigned, so bytes above 0x7F become code points U+0080..U+00FF rather
// than being read as UTF-8.
void put_ascii(ORBCUI::ORB_ListView::text_type& buf, const char* s) {
    for (; *s; ++s)
        buf.push_back(wchar_t(uint8_t(*s)));
}
} // namespace

App_SelectPort::App_SelectPort(int from)
    : title_term(80, 1, {0, 0, 640, 24}, &ORBARD::M5), list_term(56, 16, {0, 24, 640, 400}, &ORBARD::M5),
      info_term(80, 2, {0, 424, 640, 32}, &ORBARD::M5), nav_term(64, 1, {0, 456, 640, 24}, &ORBARD::M5),
      view(8, 32), from_id(from) {
    app_id = -1;
    main_term = &list_term;
}

void App_SelectPort::setup_screen() {
    ORBFONT::createFontMP10_std(1, 0, 0, 0);
    ORBFONT::createFontShinonome16_std(10, 5, 3, 0);
    ORBFONT::createFontShinonome16_std(11, 0, 0, 0);
    ORBFONT::createFontMP10_std(12, 0, 0, 0x300);
    ORBFONT::createFontMP12_std(13, 0, 0, 0);
    set_up_terms({
        {list_term, 10, 0xFFDF, 0x0000},
        {info_term, 13, 0x528A, 0x10A2},
        {nav_term, 12, 0xFD20, 0x10A2},
        {title_term, 11, 0x0000, 0xFFDF},
    });
}

void App_SelectPort::setup() {
    cfg = load_screen_cfg(0);
    setup_screen();
    title_term << kBanner << (g_lang == 0 ? L" ｼﾘｱﾙﾎﾟｰﾄ選択" : L" Select SERIAL port");
    serial_scan_ports();
    // ser_count comes from the scan just above, so the handler matches the ports present now.
    new_hndlr(SerialPortEntries::ser_count > 0 ? &App_SelectPort::hndlr_list
                                               : &App_SelectPort::hndlr_not_found);
    screen_refresh(true);
}

void App_SelectPort::loop() {
    call_hndlr_loop();
    screen_refresh(false);
}

void App_SelectPort::screen_refresh(bool force) {
    const uint32_t now = ORBSYS::u32GetTick_ms();
    // force skips the 33 ms spacing; setup uses it for the first draw.
    if (!force && now - u32mills < 33) return;
    u32mills = now;
    list_term.refresh();
    info_term.refresh();
    nav_term.refresh();
    title_term.refresh();
}

void App_SelectPort::hndlr_list(uint32_t ev, uint32_t) {
    if (ev == EV_SETUP) {
        nav_term.clear_screen();
        nav_term << (g_lang == 0 ? L"     ↑/長押:--            決定/--                ↓/--"
                                 : L"     ↑/Long:--          SELECT/--                ↓/--");
        const int count = SerialPortEntries::ser_count;
        const bool first_visit = from_id == APPID_SELECT_PORT;
        // A one-digit setting names a row of the list.
        const int n = int(cfg.serial_id[0]) - '0';
        if (first_visit && cfg.serial_id[1] <= 0x20 && n >= 1 && n <= count)
            the_keyboard().push(cfg.serial_id[0]);

        // At most 8 bytes are copied into a nine-byte zeroed buffer, so it is always terminated.
        // The comparison uses only the first 8 characters, so a device name that agrees in those
        // counts as a match. If both rules match, both keys are queued.
        char wanted[9] = {};
        std::memcpy(wanted, cfg.serial_id, 8);
        view.clear();
        // Rows are capped at SER_LIST_MAX even when the scan found more ports.
        for (int j = 0; j < count && j < SER_LIST_MAX; ++j) {
            ORBCUI::ORB_ListView::text_type label;
            put_ascii(label, SerialPortEntries::ser_desc[j]);
            put_ascii(label, " (");
            put_ascii(label, SerialPortEntries::ser_devname[j]);
            put_ascii(label, ")");
            int i = view.push_back(label.c_str());
            // The label shows the description and the device; the data holds the device name
            // alone, which check_list_result reads back.
            put_ascii(view.get_data(i), SerialPortEntries::ser_devname[j]);
            if (first_visit && wanted[0] && std::strncmp(wanted, SerialPortEntries::ser_devname[j], 8) == 0)
                the_keyboard().push('1' + j);
        }
        view.attach_term(list_term, 0, short(list_term.get_rows()), false);
        view.top = 0;
        view.cur_row = -1;
        view.update_view(true);
        return;
    }
    if (ev != EV_LOOP) return;

    bool any = false;
    for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
        any = true;
        // With an empty list the view gets no keys, so everything falls through to the switch
        // below.
        if (view.size() > 0 && view.key_event(c)) {
            if (check_list_result()) return;
            continue;
        }
        switch (c) {
        case KEY_ESC:
        case KEY_BUTTON_A_LONG:
            // ESC or a long press requests id -1 with option 0, leaving without opening a port.
            the_app.request(-1, 0);
            return;
        default:
            push_list_button_key(c);
            break;
        }
    }
    if (!any && view.key_event(-1)) check_list_result();
}

bool App_SelectPort::check_list_result() {
    if (!view.completed) return false;
    view.completed = false;
    char name[SER_NAME_LEN] = {};
    const auto& data = view.get_data(view.sel);
    // Each wide character is narrowed back to char. The copy stops one short of the buffer, so
    // names longer than SER_NAME_LEN - 1 are cut and the result stays terminated.
    for (uint32_t i = 0; i < data.size() && i + 1 < sizeof name; ++i)
        name[i] = char(data[i]);
    if (!serial2_open(name)) {
        show_open_failure(name, Serial2.open_error);
        return true; // stay: the user can choose again
    }
    info_term.clear_screen();
    the_app.request(-1, APPID_SELECT_PORT);
    return true;
}

void App_SelectPort::show_open_failure(const char* name, int err) {
    const bool ja = g_lang == 0;
    std::string reason = open_reason(err, ja);
    info_term.clear_screen();
    info_term << "\033[H\033[31;1m";
    if (ja)
        info_term << name << " を開けません: " << reason.c_str();
    else
        info_term << "Cannot open " << name << ": " << reason.c_str();
    info_term << "\033[0m";
    // Permission refusals get a second line with the group hint.
    if (err == EACCES || err == EPERM) {
        info_term << crlf;
        if (ja)
            info_term << "dialout グループへの参加が必要です (sudo usermod -aG dialout $USER, 再ログイン)";
        else
            info_term << "Join the dialout group: sudo usermod -aG dialout $USER, then log in again";
    }
}

void App_SelectPort::hndlr_not_found(uint32_t ev, uint32_t) {
    if (ev == EV_SETUP) {
        nav_term.clear_screen();
        nav_term << (g_lang == 0 ? L"     --/長押:--            ﾒﾆｭｰ/--                --/--"
                                 : L"     --/Long:--            MENU/--                --/--");
        list_term << "\033[2J\033[H" << crlf;
        if (g_lang == 0) {
            list_term << L"  * シリアルポートが見つかりません *   " << crlf << crlf
                      << L"   \033[7mボタン\033[0mまたは\033[7m[Enter]\033[0mで、" << crlf
                      << L"   メニューに移動します。";
        } else {
            list_term << "  * No SERIAL port found *   " << crlf << crlf << "  Move bake to MENU by" << crlf
                      << "   \033[7mButton\033[0mor\033[7m[Enter]\033[0m.";
        }
        return;
    }
    if (ev != EV_LOOP) return;
    const ORBARD::Rect& r = list_term.get_rect();
    for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
        // Enter, ESC or any of the three buttons leaves. A mouse release counts only inside
        // list_term's rectangle, edges included.
        bool leave =
            c == KEY_CR || c == KEY_ESC || c == KEY_BUTTON_A || c == KEY_BUTTON_B || c == KEY_BUTTON_C;
        if (is_mouse(c) && mouse_kind(c) == MOUSE_UP) {
            const int x = mouse_x(c), y = mouse_y(c);
            leave = x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
        }
        if (leave) {
            the_app.request(-1, 0);
            return;
        }
    }
}

} // namespace ORB
