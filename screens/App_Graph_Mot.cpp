// The acceleration FIFO graph tab: the graph area left of a side panel made of the main
// terminal, received bursts paced into traces, a spectrum, logs and snapshots.
#include "core/keyinput.h"
#include "firmware/cwd.h"
#include "graph/accel_fifo.h"
#include "protocol/sercmd_ascii.h"
#include "screens/App_Graph.h"
#include "screens/doc_open.h"
#include "serial/serial.h"
#include "term/font.h"
#include "util/printf.h"
#include "util/systime.h"
#include "widgets/cui_button.h"

#include <string>

namespace ORB {

using namespace ORBCUI;

namespace {
// Draws received acceleration data as a graph and gives it a side panel, which is the main
// terminal shrunk to the right edge. Each pass of loop handles buttons and keys, then feeds UART
// bytes to the ASCII parser; each complete message goes to AccelFifo::take_payload, and its text
// replaces the info line. The fifo paces samples into traces and flushes its logs, and any change
// only sets dirty. A redraw comes at most every kDrawMs and draws the graph and the side text
// together. exit closes the slot logs before restoring the screen.
int lang() { return g_lang == 1 ? 1 : 0; }
// The side panel is 128 pixels wide from x 512, and setup makes the graph as wide as the main area
// minus these 128 pixels.
constexpr ORBARD::Rect kPanel{512, 40, 128, 400};
// Redraws are spaced at least 33 ms apart, about 30 a second, so a burst of changes costs one
// redraw.
constexpr uint32_t kDrawMs = 33;
// A CSV snapshot is handed to the default opener only after 100 ms have passed in loop.
constexpr uint32_t kSnapOpenMs = 100;
} // namespace

class App_Graph::SCR_KIP_FIFO : public APP_HANDLR_DC {
  public:
    explicit SCR_KIP_FIFO(App_Graph& a) : app(a), btns(a.scr_term), parser(1024) {}

    void setup();
    void loop();
    void exit();
    void on_key(int c);
    void on_mouse(int c);
    void toggle_pause();
    void update_screen();
    void side_text(const AccelFifo::Summary& s);
    void relabel_node();
    void export_sensor_data();
    void demo();

    App_Graph& app;
    ORB_WidSet_Buttons btns;
    ORBSERCMD::AsciiParser parser;
    AccelFifo fifo;
    // Indexes into btns that setup fills in; they are -1 until then.
    int b_node = -1, b_len = -1, b_save = -1, b_pause = -1, b_help = -1;
    bool dirty = true;
    uint32_t t_draw = 0;
    // Starts at -2 so that the first comparison with fifo.cur sees a difference, whether fifo.cur
    // is -1 or a slot index.
    int shown_slot = -2;
    // The saving state last written to rows 13-14, so those rows are rewritten only when it
    // changes.
    bool shown_saving = false;
    std::string snap_path;
    uint32_t snap_at = 0;
    bool snap_pending = false;
};

void App_Graph::SCR_KIP_FIFO::setup() {
    auto& t = app.scr_term;
    // The panel rectangle and font are set before rows and cols are read, so the button positions
    // follow the panel's own size.
    t.set_rect(kPanel);
    t.set_font(FONT_INFO);
    // The graph gets the main area minus the panel's width, at the same top-left corner.
    fifo.geo = AccelFifo::Geometry{app.rect_main0.x, app.rect_main0.y, app.rect_main0.w - kPanel.w,
                                   app.rect_main0.h};
    t.clear_screen();
    t << (lang() == 0 ? L"\033[K\033[1m加速度グラフ\033[0m" : L"\033[K\033[1mAcceleration graph\033[0m")
      << "\r\n";
    const int rows = t.get_rows(), cols = t.get_cols();
    // Each button callback goes through on_key, so a click behaves exactly like pressing its key
    // and marks the screen dirty.
    b_node = btns.add(1, 3, L"(&i)ID#-: --------", [this](int, unsigned) { on_key('i'); });
    b_len = btns.add(1, 4, L"(&f)SMP#: ###", [this](int, unsigned) { on_key('f'); });
    // The placeholder label is replaced at once. From then on on_key('f') rewrites it from
    // fifo.fft_len.
    btns[size_t(b_len)].set_label(L"(&f)SMP#: 064");
    b_save = btns.add(1, uint8_t(rows - 2), lang() == 0 ? L"(&c)表示ﾃﾞｰﾀ保存" : L"(&c)Data Save   ",
                      [this](int, unsigned) { on_key('c'); });
    // The PAUSE and save buttons use the panel's last two rows, computed from rows after the
    // resize.
    b_pause = btns.add(7, uint8_t(rows - 1), L"  PAUSE (& )", [this](int, unsigned) { on_key(' '); });
    b_help = btns.add(uint8_t(cols - 9), 1, lang() == 0 ? L"[ﾍﾙﾌﾟ(&H)]" : L"[HELP(&H)]",
                      [this](int, unsigned) { on_key('h'); });
    t.move_cursor(0, 6);
    t << (lang() == 0 ? L"[周波数領域:推定]" : L"[FreqDomain:Est]");
    app.info_term.clear_screen();
    app.set_title_bar(TITLE_ACCEL);
    app.set_nav_bar(lang() == 0 ? L"   ｽﾞｰﾑ↑/長押:戻る       PAUSE/ﾃﾞﾓﾃﾞｰﾀ       ｽﾞｰﾑ↓/ﾘｾｯﾄ"
                                : L"   Zoom↑/Long:BACK       PAUSE/demo data     Zoom↓/RST");
    dirty = true;
}

void App_Graph::SCR_KIP_FIFO::exit() {
    // Every slot that has an open log is closed before screen_restore hands the screen back.
    for (auto& s : fifo.slots)
        if (s && s->log) s->log->close();
    app.screen_restore();
}

void App_Graph::SCR_KIP_FIFO::toggle_pause() {
    fifo.paused = !fifo.paused;
    // The label shows the state the graph is now in, so the user sees PAUSED while paused.
    btns[size_t(b_pause)].set_label(fifo.paused ? L"＞ PAUSED(& )" : L"□ PAUSE (& )");
}

// Works only when fifo.cur has changed since the last call. shown_slot is updated even when there
// is no node, so an empty slot is not retried on every pass. For example, cur 2 with id 0x1A2B3C4D
// gives "(&i)ID#2: 1A2B3C4D".
void App_Graph::SCR_KIP_FIFO::relabel_node() {
    if (fifo.cur == shown_slot) return;
    shown_slot = fifo.cur;
    if (fifo.cur < 0 || !fifo.slots[size_t(fifo.cur)]) return;
    wchar_t buf[32];
    std::swprintf(buf, 32, L"(&i)ID#%d: %08X", fifo.cur, unsigned(fifo.slots[size_t(fifo.cur)]->id));
    btns[size_t(b_node)].set_label(buf);
}

void App_Graph::SCR_KIP_FIFO::demo() {
    // A negative result means no free node slot is left for the demo data. An error goes to the
    // info line instead, and nothing else changes.
    if (fifo.put_demo_data(ORBSYS::u32GetTick_ms()) < 0) {
        app.info_term.clear_screen();
        app.info_term << "\033[31mERROR: REACHES MAX NODES.\033[0m";
        return;
    }
    // The view offset is reset to 0 so the new demo trace is shown from the start position.
    fifo.offset = 0;
    relabel_node();
    dirty = true;
}

void App_Graph::SCR_KIP_FIFO::export_sensor_data() {
    // The file object is built before the node check, so it exists even when there is no current
    // node and the export returns at once.
    OrbLogFile f("acc_snap_", "csv", true);
    if (fifo.cur < 0) return;
    if (!fifo.export_snapshot(f, ORBSYS::u32GetTick_ms())) {
        // The error names the file only when a path was formed for it.
        if (f.full_path()[0])
            std::fprintf(stderr, "SCR_KIP_FIFO::export_sensor_data(): cannot write %s\n", f.full_path());
        return;
    }
    // Opened a little later from the loop, so the pass never waits.
    snap_path = f.full_path();
    snap_at = ORBSYS::u32GetTick_ms();
    snap_pending = true;
}

// Each key handled by the switch falls through to set dirty. Mouse events and unknown keys leave
// through the default branch, and on_mouse sets dirty itself when something changed.
void App_Graph::SCR_KIP_FIFO::on_key(int c) {
    switch (c) {
    case KEY_ESC:
    case ' ':
    case KEY_BUTTON_B:
        toggle_pause();
        break;
    case 'C':
    case 'c':
        export_sensor_data();
        break;
    case 'F':
    case 'f': {
        // The new length is printed in three digits, so 64 shows as 064 and 128 as 128.
        fifo.next_length();
        wchar_t buf[24];
        std::swprintf(buf, 24, L"(&f)SMP#: %03d", fifo.fft_len);
        btns[size_t(b_len)].set_label(buf);
        break;
    }
    case 'H':
    case 'h': {
        const wchar_t* loc =
            lang() == 0 ? L"app_loc:MANUAL/jp/content/usage/screens/main_menu/viewer/graph/graph_mot.html"
                        : L"app_loc:MANUAL/en/content/usage/screens/main_menu/viewer/graph/graph_mot.html";
        std::string target;
        // When the manual page cannot be opened, the missing target is shown in red on the info
        // line, cut to one less than the info terminal's width.
        if (!open_help_async(loc, &target)) {
            app.info_term.clear_screen();
            const auto line = missing_target_line(target, size_t(app.info_term.get_cols() - 1));
            app.info_term << "\033[31m" << line.c_str() << "\033[0m";
        }
        break;
    }
    case 'I':
    case 'i':
        fifo.next_node();
        relabel_node();
        break;
    case 'L':
    case 'l':
        // The log folder is opened only while the current slot really has an open log, the same
        // condition side_text uses for its "saving" rows.
        if (fifo.cur >= 0 && fifo.slots[size_t(fifo.cur)] && fifo.slots[size_t(fifo.cur)]->log &&
            fifo.slots[size_t(fifo.cur)]->log->is_opened())
            open_default_async(to_utf8(the_cwd._dir_log));
        break;
    case KEY_UP:
    case KEY_BUTTON_A:
        fifo.zoom_in();
        break;
    case KEY_DOWN:
    case KEY_BUTTON_C:
        fifo.zoom_out();
        break;
    case KEY_RIGHT:
        // The right arrow scrolls by -1 and the left arrow by +1. A mode-1 mouse drag to the right
        // raises the offset just as the left arrow does.
        fifo.scroll(-1);
        break;
    case KEY_LEFT:
        fifo.scroll(1);
        break;
    case KEY_BUTTON_B_LONG:
        demo();
        break;
    default:
        if (is_mouse(c)) on_mouse(c);
        return;
    }
    dirty = true;
}

void App_Graph::SCR_KIP_FIFO::on_mouse(int c) {
    const uint32_t kind = mouse_kind(c);
    const auto& g = fifo.geo;
    const int x = mouse_x(c), y = mouse_y(c);
    // g.bottom() marks the lower edge, so the test covers the graph rectangle only and excludes
    // the side panel.
    const bool inside = x >= g.x && x < g.x + g.w && y >= g.y && y < g.bottom();
    // A right press toggles pause anywhere. It is tested first, so a right press inside the graph
    // never starts a drag.
    if (kind == MOUSE_DOWN && is_right(c)) {
        toggle_pause();
    } else if (kind == MOUSE_WHEEL) {
        // A positive wheel amount zooms out and a negative one zooms in; zero does nothing but
        // still marks dirty.
        if (wheel_amount(c) > 0) fifo.zoom_out();
        if (wheel_amount(c) < 0) fifo.zoom_in();
    } else if (kind == MOUSE_DOWN && inside) {
        // A press within 8 pixels of the graph's bottom edge grabs the scroll bar (mode 2);
        // anywhere else in the graph it drags the traces (mode 1). The start x and offset are kept
        // so that moves can be measured from them. Nothing is drawn yet.
        fifo.drag_mode = y >= g.bottom() - 8 ? 2 : 1;
        fifo.drag_x = x;
        fifo.drag_offset = fifo.offset;
        return;
    } else if (kind == MOUSE_MOVE && fifo.drag_mode != 0) {
        if (fifo.drag_mode == 1) {
            // Pixels become samples by integer division by zoom. With zoom 4, moving 40 pixels
            // left lowers the offset by 10, and the result is clamped at 0.
            fifo.offset = std::max(0, fifo.drag_offset - (fifo.drag_x - x) / fifo.zoom);
        } else {
            // In bar mode one pixel spans stored / width samples, at least 1. With 5120 stored
            // samples and a 512-pixel graph, 30 pixels left raises the offset by 300, the opposite
            // direction from mode 1.
            const int stored = fifo.cur >= 0 && fifo.slots[size_t(fifo.cur)]
                                   ? int(fifo.slots[size_t(fifo.cur)]->history.size())
                                   : 0;
            const int per_px = std::max(1, stored / g.w);
            fifo.offset = std::max(0, fifo.drag_offset + (fifo.drag_x - x) * per_px);
        }
    } else if (kind == MOUSE_UP) {
        fifo.drag_mode = 0;
        return;
    } else {
        return;
    }
    dirty = true;
}

void App_Graph::SCR_KIP_FIFO::side_text(const AccelFifo::Summary& s) {
    auto& t = app.scr_term;
    const bool ja = lang() == 0;
    t.move_cursor(0, 7);
    // Frequencies are kept in hundredths of a hertz: f100 of 1234 prints as " 12.34Hz".
    if (s.spectrum && s.has_freq)
        fPrintf(t, ja ? "\033[K 周波数: %3u.%02uHz" : "\033[K   Freq: %3u.%02uHz", unsigned(s.f100 / 100),
                unsigned(s.f100 % 100));
    else
        t << "\033[K";
    t.move_cursor(0, 8);
    t << (s.spectrum ? (ja ? L"\033[K ピーク:" : L"\033[K   PEAK:") : L"\033[K");
    // Axis labels in red, green and blue on white; each is reset with \033[0m right after the
    // label.
    static const char* const kAx[3] = {"\033[31;47mＸ", "\033[32;47mＹ", "\033[34;47mＺ"};
    for (int a = 0; a < 3; ++a) {
        t.move_cursor(0, 9 + a);
        const auto& p = s.peak[a];
        // Each of the three axis rows is cleared when there is no spectrum. A peak that is not
        // shown keeps an empty value column so the rows stay aligned.
        if (!s.spectrum)
            t << "\033[K";
        else if (p.shown)
            fPrintf(t, "\033[K  %s\033[0m %3u.%02uHz %1.2f", kAx[a], unsigned(p.hz100 / 100),
                    unsigned(p.hz100 % 100), p.mag);
        else
            fPrintf(t, "\033[K  %s\033[0m       Hz", kAx[a]);
    }
    // The same log-open test as the 'l' key, so the "Open folder" hint appears only when that key
    // would act.
    const bool saving = fifo.cur >= 0 && fifo.slots[size_t(fifo.cur)] && fifo.slots[size_t(fifo.cur)]->log &&
                        fifo.slots[size_t(fifo.cur)]->log->is_opened();
    if (saving != shown_saving) {
        shown_saving = saving;
        t.move_cursor(0, 13);
        t << "\033[K";
        if (saving) t << (ja ? L"[取得ﾃﾞｰﾀ保存中]" : L"[now saving capt.]");
        t.move_cursor(0, 14);
        t << "\033[K";
        if (saving) t << (ja ? L" (\033[4ml\033[0m)->保存先開く" : L" (\033[4ml\033[0m)->Open Foldr");
    }
}

void App_Graph::SCR_KIP_FIFO::update_screen() {
    const uint32_t now = ORBSYS::u32GetTick_ms();
    // fifo.draw paints the graph onto the display and returns the summary that fills the side
    // panel, so both always reflect the same frame.
    const auto sum = fifo.draw(ORBARD::M5, &ORBFONT::queryFont(FONT_INFO), app.bg, now);
    side_text(sum);
}

void App_Graph::SCR_KIP_FIFO::loop() {
    const uint32_t now = ORBSYS::u32GetTick_ms();
    btns.check_events();
    for (int c; (c = app.key()) != -1;)
        on_key(c);
    // Checked after the keys, since a key may have closed the screen; nothing else runs in that
    // case.
    if (app.closing()) return;

    for (int b; (b = the_uart_queue.pop_front()) >= 0;) {
        parser._u8Parse(uint8_t(b));
        if (!parser.is_complete()) continue;
        const auto& buf = parser.get_buf();
        std::string msg;
        // take_payload returns the slot that took the message, or a negative value, and fills msg
        // with the text that replaces the info line.
        const int slot = fifo.take_payload(buf.data(), uint16_t(buf.size()), ORBSYS::u32GetTick_ms(), msg);
        app.info_term.clear_screen();
        app.info_term << msg.c_str();
        // The ID label is refreshed only when the message updated the node being shown.
        if (slot >= 0 && (fifo.cur == slot)) relabel_node();
    }
    if (fifo.pace(now)) dirty = true;
    fifo.flush_logs(now);
    // Unsigned subtraction keeps this wait right even when the millisecond tick wraps around.
    if (snap_pending && now - snap_at >= kSnapOpenMs) {
        snap_pending = false;
        open_default_async(snap_path);
    }
    if (fifo.cur != shown_slot) {
        relabel_node();
        dirty = true;
    }
    // Holding runs out without new samples too.
    if (fifo.hold && now - fifo.window_tick >= AccelFifo::HOLD_MS) dirty = true;
    // dirty stays set until 33 ms have passed since the last draw, so changes between two draws
    // merge into one redraw.
    if (dirty && now - t_draw >= kDrawMs) {
        dirty = false;
        t_draw = now;
        update_screen();
    }
}

void App_Graph::hndr_SCR_KIP_FIFO(uint32_t event, uint32_t) {
    switch (event) {
    case EV_SETUP: {
        // setup runs before ownership moves to hndlr_dc. Later events find the object again
        // through get_dc, and they do nothing when it is null.
        auto dc = std::make_unique<SCR_KIP_FIFO>(*this);
        dc->setup();
        hndlr_dc = std::move(dc);
        break;
    }
    case EV_LOOP:
        if (auto* dc = get_dc<SCR_KIP_FIFO>()) dc->loop();
        break;
    case EV_EXIT:
        if (auto* dc = get_dc<SCR_KIP_FIFO>()) dc->exit();
        break;
    default:
        break;
    }
}

} // namespace ORB
