// The Ravavaz tab: the latest packet of every sending module, one line each.
#include "core/keyinput.h"
#include "screens/ravavaz_tabs.h"
#include "serial/serial.h"
#include "util/printf.h"
#include "util/systime.h"

#include <algorithm>

namespace ORB {

using namespace ORBCUI;
using namespace ORBFMT;

// Shared by every SCR_RAVAVAZ object. It counts each complete frame from the parser, including
// frames that yield no packet or an error packet, and is printed before it is incremented, so the
// first frame shows PKT(0).
int SCR_RAVAVAZ::s_pkt_count = 0;

namespace {
// Indexed by packet type; any type outside 0..6 falls back to the first name.
const wchar_t* const asPktIdToName3[7] = {L"N/A", L"ORB", L"POD", L"IO ", L"URT", L"TAG", L"OPUS"};
const wchar_t* const wstr_Name3_PALderived[3] = {L"EVT", L"KIP", L"LUM"};
const wchar_t* const kSortNames[SCR_RAVAVAZ::SORT_KEYS][2] = {
    {L"論理ID", L"LID"},     {L"シリアル番号", L"SerialNo"}, {L"リンク品質 Lq", L"Link Quality"},
    {L"電圧 mV", L"Vcc mV"}, {L"時間 s", L"Time s"},
};
const char* const kStatusFmt[2] = {
    "\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m 簡易モニタ: ｸﾞﾗﾝｻｰ\033[0m : %s",
    "\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m Simple Mon: Ravavaz\033[0m : %s",
};
constexpr uint32_t kTimeWrap = 10000000; // the list's time column holds 9999.9 s at most
} // namespace

// tick is in milliseconds. Adding 50 rounds to the nearest tenth, and the 64-bit sum cannot
// overflow near 2^32. For example, 12345678 becomes 12345728, which wraps to 2345728 and prints as
// 2345.7.
void put_seconds(IStreamOut& out, const char* fmt, uint32_t tick) {
    const uint32_t u = uint32_t((uint64_t(tick) + 50) % kTimeWrap);
    fPrintf(out, fmt, int(u / 1000), int((u % 1000) / 100));
}

SCR_RAVAVAZ::SCR_RAVAVAZ(App_Ravavaz& a) : parser(256), app(a) { entries.reserve(8); }

// A POD packet gets a derived name only when b_no_datainfo allows it: KIP or LUMO boards with it
// clear, an event with it clear, or board 4 with it set. Every other case is named by packet type.
const wchar_t* SCR_RAVAVAZ::name_of(const OrbPacket& p) {
    const int kind = p.get_type();
    if (kind == PKT_POD) {
        const auto& pod = static_cast<const OrbPacketPod&>(p);
        const bool flag = pod.b_no_datainfo;
        if (pod.u8pcb == POD_KIP && !flag) return wstr_Name3_PALderived[1];
        if (pod.u8pcb == POD_LUMO && !flag) return wstr_Name3_PALderived[2];
        // Board kind 4 has no name of its own among the boards.
        if ((pod.b_has_event && !flag) || (pod.u8pcb == 4 && flag)) return wstr_Name3_PALderived[0];
    }
    return kind >= 0 && kind < 7 ? asPktIdToName3[kind] : asPktIdToName3[0];
}

void SCR_RAVAVAZ::s_print_obj(IStreamOut& out, const OrbPacket& p) {
    out << name_of(p);
    fPrintf(out, "%3d/x%08X %3dLq %4dmV", p.get_lid(), unsigned(p.get_addr()), p.get_lqi(), p.get_volt());
    put_seconds(out, " %4d.%ds", p.get_tick());
}

void SCR_RAVAVAZ::print_obj(IStreamOut& out, const Pkt& pkt) const {
    if (pkt) s_print_obj(out, *pkt);
}

void SCR_RAVAVAZ::setup() {
    load_screen_cfg(screen_cfg_slot(APPID_RAVAVAZ));
    app.screen_layout_apps();
    update_status();
    reinit_screen();
    // The hint is drawn only while nothing has arrived and no solo view is open; update_term_full
    // clears it on the first entry.
    if (entries.empty() && !solo) {
        app.list_term.move_cursor(0, 6);
        app.list_term << lang_text(L"  -- ORBWAVE Sails で受信したパケット情報を表示します --",
                                   L"-- Displays packet information received in ORBWAVE Sails --")
                      << "\r\n";
    }
    set_navbtn_bar();
}

void SCR_RAVAVAZ::reinit_screen() {
    rows = app.list_term.get_rows();
    // More than 37 columns selects the longer footer in the solo view.
    wide = app.list_term.get_cols() > 37;
    // Every setup restarts on the first page, while sel is kept.
    page = 0;
    app.list_term.clear_screen();
    if (solo) {
        update_term_solo();
    } else if (!entries.empty()) {
        update_term_full(nullptr, true);
    } else {
        update_status();
    }
}

void SCR_RAVAVAZ::set_navbtn_bar() {
    if (solo) {
        app.set_nav(L"     --/長押:戻る            --/--                --/ﾘｾｯﾄ",
                    L"     --/Long:BACK            --/--                --/RST");
    } else {
        app.set_nav(L"     ↑/長押:戻る          決定/ｿｰﾄ               ↓/ﾘｾｯﾄ",
                    L"     ↑/Long:BACK         ELECT/SORT              ↓/RST");
    }
}

void SCR_RAVAVAZ::update_status() {
    auto& t = app.title_term;
    const char* fmt = kStatusFmt[g_lang == 0 ? 0 : 1];
    if (solo) {
        fPrintf(t, fmt, "---");
    } else {
        char buf[32];
        snPrintf(buf, sizeof buf, "[%d/%d]", page + 1, pages());
        fPrintf(t, fmt, buf);
    }
    // A shorter status must not leave the tail of a longer one.
    t << "\033[K";
}

void SCR_RAVAVAZ::update_term_full(const Pkt& pkt, bool full) {
    auto& t = app.list_term;
    if (full) t << "\033[2J\033[H";
    const int n = int(entries.size());
    const int first = page * rows;
    for (int i = first; i < n && i < first + rows; ++i) {
        if (!full && entries[size_t(i)] != pkt) continue;
        fPrintf(t, "\033[%d;1H\033[K", i - first + 1);
        fPrintf(t, "%2d:", i + 1);
        const Pkt& e = entries[size_t(i)];
        if (e && e->get_type() != PKT_ERROR) {
            const bool hl = i + 1 == sel;
            if (hl) t << "\033[7m";
            print_obj(t, e);
            if (hl) t << "\033[0m";
        } else {
            t << "---";
        }
        t << "\033[4G";
    }
    update_status();
}

void SCR_RAVAVAZ::update_term_solo() {
    auto& t = app.list_term;
    t.clear_screen();
    const int size = history.size();
    // The last rows - 1 packets of history fill the screen, and the last line holds the footer.
    const int shown = std::min(rows - 1, size);
    for (int i = size - shown; i < size; ++i) {
        print_obj(t, history.peek(uint16_t(i)));
        t << "\r\n";
    }
    int sum = 0;
    // The average covers only what history holds, while solo_total counts every packet accepted
    // since enter_solo. For example, LQ 100, 120 and 140 give LQav=120.
    for (int i = 0; i < size; ++i) {
        const Pkt p = history.peek(uint16_t(i));
        if (p) sum += p->get_lqi();
    }
    const int avg = size ? sum / size : 0;
    fPrintf(t, "\033[%d;1H\033[7m\033[K\033[G", rows);
    if (wide) {
        fPrintf(t, "Total=%dpkt LQav=%d(of%d)", solo_total, avg, size);
    } else {
        fPrintf(t, "%dpkt LQav=%d", solo_total, avg);
    }
    fPrintf(t, "\033[0m\033[%d;1H", rows);
    update_status();
}

int SCR_RAVAVAZ::add_entry(const Pkt& pkt) {
    // Rejects null, error packets and addresses with the top bit clear. Because of this, entries
    // never hold null and keep one slot per address, replaced by the newest packet.
    if (!pkt || pkt->get_type() == PKT_ERROR || !(pkt->get_addr() & 0x80000000u)) return -1;
    const uint32_t addr = pkt->get_addr();
    int idx = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] && entries[i]->get_addr() == addr) {
            idx = int(i);
            break;
        }
    }
    if (idx >= 0) {
        entries[size_t(idx)] = pkt;
    } else {
        // Capacity grows in steps of 64 rather than by the vector's own rule.
        if (entries.size() == entries.capacity()) entries.reserve(entries.size() + 64);
        entries.push_back(pkt);
        idx = int(entries.size()) - 1;
    }
    if (solo && addr == solo_addr) {
        ++solo_total;
        history.push_force(pkt);
    }
    return idx;
}

void SCR_RAVAVAZ::sort_entries() {
    const int key = sort_key;
    // The key advances before sorting, so repeated long presses cycle through SORT_KEYS. The
    // caller reads the key in use before calling.
    sort_key = (sort_key + 1) % SORT_KEYS;
    if (entries.size() < 2) return;
    auto less = [key](const Pkt& a, const Pkt& b) {
        switch (key) {
        case SORT_LID:
            return a->get_lid() < b->get_lid();
        case SORT_ADDR:
            return a->get_addr() < b->get_addr();
        case SORT_LQI:
            return a->get_lqi() > b->get_lqi();
        case SORT_VOLT:
            return a->get_volt() < b->get_volt();
        default:
            return a->get_tick() > b->get_tick();
        }
    };
    // A stable sort keeps the earlier order among equal keys. Link quality and time sort in
    // descending order, the others in ascending order.
    std::stable_sort(entries.begin(), entries.end(), less);
}

void SCR_RAVAVAZ::parse_a_byte(uint8_t b) {
    if (parser(b) != ORBSERCMD::E_ORBSERCMD_COMPLETE) return;
    // After SORT_MSG_MS the sort message expires. Until then the per-packet line is not written
    // over it.
    if (sort_msg && ORBSYS::u32GetTick_ms() - sort_msg_at >= SORT_MSG_MS) sort_msg = false;
    auto& info = app.info_term;
    if (!sort_msg) {
        info.clear_screen();
        fPrintf(info, "PKT(%d)", s_pkt_count);
    }
    ++s_pkt_count;

    Pkt pkt = newOrbPacket(parser.get_buf());
    const int kind = pkt ? pkt->get_type() : PKT_ERROR;
    if (!sort_msg) {
        fPrintf(info, ":Typ=%d", kind);
        if (kind != PKT_ERROR)
            fPrintf(info, ":Lq=%d:Ad=%08X(%02X),Tms=%u", pkt->get_lqi(), unsigned(pkt->get_addr()),
                    pkt->get_lid(), unsigned(pkt->get_tick()));
    }
    // Read before add_entry, since adding fills the list.
    const bool first = entries.empty();
    if (add_entry(pkt) < 0) return;
    if (solo) {
        if (pkt->get_addr() == solo_addr) update_term_solo();
    } else {
        // The first entry also clears the hint line.
        update_term_full(pkt, first);
    }
}

void SCR_RAVAVAZ::move_selection(int to) {
    const int n = int(entries.size());
    if (n == 0) {
        sel = 0;
        return;
    }
    // Wraps around: up from 1 (or from 0) goes to n, down from n goes to 1, and the page follows.
    // For example, with 20 rows, sel 21 moves to page 1.
    if (to < 1) to = n;
    if (to > n) to = 1;
    sel = to;
    if ((sel - 1) / rows != page) page = (sel - 1) / rows;
    update_term_full(nullptr, true);
}

void SCR_RAVAVAZ::turn_page(int by) {
    const int np = pages();
    page += by;
    if (page >= np) page = 0;
    if (page < 0) page = np - 1;
    // A selection off the new page becomes the entry just before it. For example, with 20 rows,
    // page 1 sets sel to 20, which enter_solo then refuses; on page 0 it is 0.
    const int first = page * rows + 1;
    if (sel < first || sel >= first + rows) sel = first - 1;
    update_term_full(nullptr, true);
}

void SCR_RAVAVAZ::enter_solo() {
    const int n = int(entries.size());
    // Only a highlighted entry can be followed: after a page turn the selection may lie elsewhere.
    if (sel < 1 || sel > n || (sel - 1) / rows != page || !entries[size_t(sel - 1)]) return;
    const Pkt& p = entries[size_t(sel - 1)];
    history.clear();
    history.push_force(p);
    solo = true;
    solo_addr = p->get_addr();
    solo_total = 1;
    update_term_solo();
    set_navbtn_bar();
}

void SCR_RAVAVAZ::leave_solo() {
    solo = false;
    history.clear();
    update_term_full(nullptr, true);
    set_navbtn_bar();
}

void SCR_RAVAVAZ::key(int c) {
    if (c >= 32 && c <= 126) {
        // Typed text arrives as if received, so a message can be entered by hand.
        the_uart_queue.push(uint8_t(c));
        return;
    }
    // While solo, only ESC or a long press does anything, and it returns to the list.
    if (solo) {
        if (c == KEY_ESC || c == KEY_BUTTON_A_LONG) leave_solo();
        return;
    }
    switch (c) {
    case KEY_CR:
        enter_solo();
        break;
    case KEY_UP:
        move_selection(sel - 1);
        break;
    case KEY_DOWN:
        move_selection(sel + 1);
        break;
    case KEY_RIGHT:
        turn_page(1);
        break;
    case KEY_LEFT:
        turn_page(-1);
        break;
    case KEY_BUTTON_B_LONG: {
        const int used = sort_key;
        sort_entries();
        update_term_full(nullptr, true);
        auto& info = app.info_term;
        info.clear_screen();
        const wchar_t* name = kSortNames[used][g_lang == 0 ? 0 : 1];
        if (g_lang == 0) {
            info << L"\033[30;33m[" << name << L"]でソートしました\033[0m";
        } else {
            info << L"\033[30;33mSorted by [" << name << L"]\033[0m";
        }
        sort_msg = true;
        sort_msg_at = ORBSYS::u32GetTick_ms();
        break;
    }
    case KEY_BUTTON_C_LONG:
        app.reset_module();
        break;
    default:
        break;
    }
}

void SCR_RAVAVAZ::loop() {
    // Keys left by the tab come first. The queue is then drained fully, including bytes typed by
    // hand in this same call.
    for (int c : app.keys)
        key(c);
    for (int b; (b = the_uart_queue.pop_front()) >= 0;)
        parse_a_byte(uint8_t(b));
}

} // namespace ORB
