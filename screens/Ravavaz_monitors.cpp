// The KIP and LUMO tabs: the latest KIP (or motion board) packet in large sections, and the
// last nine environment packets in a ruled table.
#include "screens/ravavaz_tabs.h"
#include "serial/serial.h"
#include "term/escseq.h"
#include "util/printf.h"

#include <algorithm>
#include <cstdlib>

namespace ORB {

using namespace ORBFMT;

namespace {
// Navigation bar text shared by both monitor tabs: index 0 is Japanese and 1 is English, chosen
// through g_lang == 0.
const wchar_t* const kNavMonitor[2] = {L"    --/長押:戻る             --/--                --/ﾘｾｯﾄ",
                                       L"    --/Long:BACK             --/--                --/RST"};
// 0-based rows of list_term. The event header on row 3 owns rows 4 to 6 for its picture, and
// acceleration uses rows 12 and 13.
constexpr int kRowEvent = 3, kRowVolt = 8, kRowMag = 10, kRowAccel = 12;
// Highest magnet state that still has a name; mag_known accepts 0 to kMagS.
constexpr uint8_t kMagS = 2; // states: 0 none, 1 N pole, 2 S pole

// The escape sequence counts rows from 1, hence row + 1.
void at(ORBTERM::ITerm& t, int row) { fPrintf(t, "\033[%d;1H", row + 1); }
const wchar_t* no_data() { return lang_text(L" データなし", L" No data"); }

// Magnet states beyond N, S and none mean no usable reading.
bool mag_known(uint8_t state) { return state <= kMagS; }

// `state` must already have passed mag_known, because names has only three entries.
void mag_info(IStreamOut& info, uint8_t state) {
    static const char* const names[3] = {"NO MANGET", "N POLE", "S POLE"};
    info << ":MAG=(" << names[state] << ")";
}

// Information line common to both monitors; false when the message is no sensor-board packet.
bool info_head(ORBTERM::ITerm& info, int no, const std::shared_ptr<OrbPacket>& pkt) {
    // Every complete message restarts the information line, even one that is not drawn in the
    // list.
    info.clear_screen();
    // A packet that could not be built is reported with type PKT_ERROR.
    const int kind = pkt ? pkt->get_type() : PKT_ERROR;
    fPrintf(info, "PKT(%d):Typ=%d", no, kind);
    if (kind != PKT_POD || !pkt->is_valid()) return false;
    // The PKT_POD check above is what allows the cast.
    const auto& p = static_cast<const OrbPacketPod&>(*pkt);
    // The information line is a single row here, so its line end is a blank.
    fPrintf(info, ":Lq=%d:Ad=%08X:POD=%d:ID=%d ", p.u8lqi, unsigned(p.u32addr_src), p.u8pcb, p.u8lid);
    return true;
}

// Rows 0 and 1: the header from the language's format, which takes the message number and pcb,
// then link details. Each row ends with erase-to-end so a shorter line leaves no remains.
void packet_rows(ORBTERM::ITerm& t, int no, const OrbPacketPod& p, const char* ja, const char* en) {
    at(t, 0);
    fPrintf(t, g_lang == 0 ? ja : en, no, p.u8pcb);
    t << "\033[K";
    at(t, 1);
    fPrintf(t, "  ID=%02d AD=0x%08X LQ=%03d SQ=%04d\033[K", p.u8lid, unsigned(p.u32addr_src), p.u8lqi,
            p.u16seq);
}
} // namespace

// The whole part is formatted with its sign separately, because v / 100 would lose the minus of
// small negatives. Example: -5 gives "-0.05", -1234 gives "-12.34", and 2550 gives " 25.50".
void put_hundredths(IStreamOut& out, int v) {
    const int a = std::abs(v);
    char whole[16];
    snPrintf(whole, sizeof whole, v < 0 ? "-%d" : "%d", a / 100);
    fPrintf(out, "%3s.%02d", whole, a % 100);
}

// ---- KIP ----

SCR_KIP_BASIC::SCR_KIP_BASIC(App_Ravavaz& a) : parser(256), app(a) {}

// Lays out the terminals, puts up title bar 2 and the navigation bar, then writes the introduction
// line on row 6 until packets replace it.
void SCR_KIP_BASIC::setup() {
    app.screen_layout_apps();
    app.set_title_bar(2);
    app.nav_term.clear_screen();
    app.nav_term << kNavMonitor[g_lang == 0 ? 0 : 1];
    app.list_term.move_cursor(0, 6);
    app.list_term << lang_text(L"  -- ORBWAVE KIPからのﾒｯｾｰｼﾞを解釈・表示します --",
                               L"-- Interpret and display messages from ORBWAVE KIP --")
                  << "\r\n";
}

// Drains the receive queue completely each pass; a negative pop means it is empty.
void SCR_KIP_BASIC::loop() {
    // The global keys have acted; this tab uses none.
    for (int b; (b = the_uart_queue.pop_front()) >= 0;)
        parse_a_byte(uint8_t(b));
}

void SCR_KIP_BASIC::head_rows(const OrbPacketPod& p) {
    // count was already advanced for this message in parse_a_byte, so count - 1 is its number.
    packet_rows(app.list_term, count - 1, p, "■ パケット (#%04d, 種別:%02d)", "■ Packet (#%04d, Type:%02d)");
}

void SCR_KIP_BASIC::volt_row(bool found, uint16_t mv) {
    auto& t = app.list_term;
    at(t, kRowVolt);
    t << lang_text(L"■ 電圧", L"■ Volt");
    if (found) {
        fPrintf(t, " VCC=%04dmV", mv);
        // Appends to the information line that info_head started for this packet.
        fPrintf(app.info_term, ":VCC=%d", mv);
    } else {
        t << no_data();
    }
    t << "\033[K";
}

void SCR_KIP_BASIC::mag_row(bool found, uint8_t state) {
    auto& t = app.list_term;
    at(t, kRowMag);
    t << lang_text(L"■ 磁石 ", L"■ MAG ");
    // A reported but unknown magnet state is shown as no data, keeping names within range.
    if (found && mag_known(state)) {
        static const wchar_t* const names[3][2] = {
            {L"検出無し", L"None"}, {L"[Ｎ極]", L"N po"}, {L"[Ｓ極]", L"S po"}};
        t << names[state][g_lang == 0 ? 0 : 1];
        mag_info(app.info_term, state);
    } else {
        t << no_data();
    }
    t << "\033[K";
}

// Used for both PodMot and OrbKIP, which share u8samples, u8rate and the x, y and z sample arrays.
template <class R> void SCR_KIP_BASIC::accel_rows(const R& r) {
    auto& t = app.list_term;
    auto& info = app.info_term;
    at(t, kRowAccel);
    t << lang_text(L"■ 加速度 ", L"■ Accel ");
    fPrintf(t, g_lang == 0 ? "(ｻﾝﾌﾟﾙ=%02d, ﾚｰﾄID=%02d)\033[K" : "(Smpl=%02d, RateID=%02d)\033[K", r.u8samples,
            r.u8rate);
    fPrintf(info, ":SAMPLES=%d:SR=%d", r.u8samples, r.u8rate);
    at(t, kRowAccel + 1);
    // The average needs eight samples, so seven or fewer show no data.
    if (r.u8samples > 7) {
        // Only the first eight samples count. Example: x values summing to -3 print -1, where
        // dividing by 8 would give 0.
        int sx = 0, sy = 0, sz = 0;
        for (int i = 0; i < 8; ++i) {
            sx += r.x[i];
            sy += r.y[i];
            sz += r.z[i];
        }
        // A shift floors, as the units' own firmware averages.
        sx >>= 3;
        sy >>= 3;
        sz >>= 3;
        fPrintf(t, "   X=%04dmG, Y=%04dmG, Z=%04dmG", sx, sy, sz);
        fPrintf(info, ":(%d,%d,%d)", sx, sy, sz);
    } else {
        t << no_data();
    }
    t << "\033[K";
}

// Draws the event header on `row` and, for known ids, a three-line picture at column 16 below it.
void SCR_KIP_BASIC::print_event(const PodEvent& ev, int row) {
    auto& t = app.list_term;
    // The picture of an earlier event goes first.
    for (int r = row + 1; r <= row + 3; ++r) {
        at(t, r);
        t << "\033[K";
    }
    at(t, row);
    fPrintf(t, g_lang == 0 ? "■ イベント (ID=0x%02x SRC=0x%02x) = " : "■ EVENT(ID=0x%02x SRC=0x%02x) = ",
            ev.u8id, ev.u8src);
    static const wchar_t* const kDice[6][3] = {
        {L"　　　", L"　●　", L"　　　"}, {L"●　　", L"　　　", L"　　●"}, {L"●　　", L"　●　", L"　　●"},
        {L"●　●", L"　　　", L"●　●"},    {L"●　●", L"　●　", L"●　●"},    {L"●　●", L"●　●", L"●　●"},
    };
    static const wchar_t* const kShake[3] = {L"    _____    ", L"(( ⇔___/| ))", L"   |____|/   "};
    static const wchar_t* const kMove[3] = {L"    _____    ", L" ⊃★___/|   ", L"   |____|/ ミ"};
    const wchar_t* const* pic = nullptr;
    const wchar_t* tail = nullptr;
    uint16_t attr = 0;
    // Ids 1 to 6 are dice faces, picked by id - 1. Face 1 gets attribute 249 and the others 248.
    if (ev.u8id >= 1 && ev.u8id <= 6) {
        t << lang_text(L"ダイス", L"Dice");
        pic = kDice[ev.u8id - 1];
        attr = ev.u8id == 1 ? 249 : 248;
    } else if (ev.u8id == 8) {
        t << lang_text(L"シェイク", L"SHAKE");
        pic = kShake;
        tail = L" SHAKE!";
    } else if (ev.u8id == 16) {
        t << lang_text(L"ムーブ", L"MOVE");
        pic = kMove;
        tail = L" ACCEL! ";
    } else {
        t << L"その他";
    }
    t << "\033[K\r\n";
    if (!pic) return;
    for (int i = 0; i < 3; ++i) {
        t.move_cursor(16, row + 1 + i);
        if (attr) {
            t << ORBTERM::TermAttr(attr);
        } else {
            // Pictures without their own attribute, shake and move, are drawn black on white.
            t << "\033[30;47m";
        }
        // The reset keeps the tail and later text in the default colours.
        t << pic[i] << "\033[0m";
        if (i == 0 && tail) t << tail;
    }
}

void SCR_KIP_BASIC::parse_a_byte(uint8_t b) {
    // The parser reports COMPLETE only when a whole message has been collected; any other byte
    // just feeds it.
    if (parser(b) != ORBSERCMD::E_ORBSERCMD_COMPLETE) return;
    auto pkt = newOrbPacket(parser.get_buf());
    // count advances for every complete message, drawn or not, so the list and information line
    // keep the same numbering.
    const bool pod = info_head(app.info_term, count++, pkt);
    if (!pod) return;
    auto& info = app.info_term;
    const auto& p = static_cast<const OrbPacketPod&>(*pkt);
    if (p.b_has_event) fPrintf(info, ":EVENT=%d", p.u8id);
    // A motion board packet has no data-info block and is only drawn when the board is POD_MOT. A
    // KIP packet must carry data info.
    if (p.b_no_datainfo && p.u8pcb == POD_MOT) {
        PodMot r;
        p >> r;
        info << "MOT";
        head_rows(p);
        // Motion boards have no magnet, so the magnet row of an earlier KIP packet is erased.
        at(app.list_term, kRowMag);
        app.list_term << "\033[K";
        volt_row(r.u32mask & PodMot::MASK_VOLT, r.u16volt);
        accel_rows(r);
    } else if (!p.b_no_datainfo && p.u8pcb == POD_KIP) {
        OrbKIP r;
        p >> r;
        info << ":KIP";
        head_rows(p);
        if (p.b_has_event) print_event(p, kRowEvent);
        volt_row(r.u32mask & OrbKIP::MASK_VOLT, r.u16volt);
        mag_row(r.u32mask & OrbKIP::MASK_MAG, r.u8mag);
        accel_rows(r);
    }
}

// ---- LUMO ----

SCR_LUMO_BASIC::SCR_LUMO_BASIC(App_Ravavaz& a) : parser(256), app(a) {}

// The ring outlives tab switches, so when a packet has been kept the table is drawn again, without
// values on the information line.
void SCR_LUMO_BASIC::setup() {
    app.screen_layout_apps();
    app.set_title_bar(3);
    app.nav_term.clear_screen();
    app.nav_term << kNavMonitor[g_lang == 0 ? 0 : 1];
    if (ring[(cur + SLOTS - 1) % SLOTS]) redraw();
}

void SCR_LUMO_BASIC::loop() {
    for (int b; (b = the_uart_queue.pop_front()) >= 0;)
        parse_a_byte(uint8_t(b));
}

void SCR_LUMO_BASIC::parse_a_byte(uint8_t b) {
    if (parser(b) != ORBSERCMD::E_ORBSERCMD_COMPLETE) return;
    auto pkt = newOrbPacket(parser.get_buf());
    // The number is taken before filtering, so ignored messages still use a number.
    const int no = count++;
    if (!info_head(app.info_term, no, pkt)) return;
    auto& info = app.info_term;
    const auto& p = static_cast<const OrbPacketPod&>(*pkt);
    const bool amb = p.b_no_datainfo && p.u8pcb == POD_AMB;
    const bool lumo = !p.b_no_datainfo && p.u8pcb == POD_LUMO;
    if (!amb && !lumo) return;
    if (amb) {
        info << ":POD_AMB:EX()";
    } else {
        fPrintf(info, ":LUMO:EX(%d,%d)", p.u8info0, p.u8info2);
    }
    if (p.b_has_event) fPrintf(info, ":EVENT:ID=%d", p.u8id);
    // Once nine packets are kept, the newest overwrites the oldest. Example: after ten packets cur
    // is 1 and slot 0 holds the tenth.
    ring[cur] = pkt;
    cur = (cur + 1) % SLOTS;
    // Kept apart from count because count keeps moving with ignored messages.
    newest_no = no;
    redraw(true);
}

void SCR_LUMO_BASIC::redraw(bool with_info) {
    auto& t = app.list_term;
    // The slot just before cur; with cur 0 that is slot 8.
    const int newest = (cur + SLOTS - 1) % SLOTS;
    const auto& np = ring[newest];
    t.clear_screen();
    if (!np) return;
    packet_rows(t, newest_no, static_cast<const OrbPacketPod&>(*np), "■ パケット (#%04d, 種別:%02d)",
                "■ Packet (#%04d, Typ:%02d)");
    at(t, 2);
    t << L"┌-------┬---┬-------┬-------┬-------┬------┐";
    at(t, 3);
    t << lang_text(L"｜時間(s)｜ ID｜VCC(mV)｜温度(C)｜湿度(%)｜ 磁石 ｜",
                   L"｜TIME(s)｜ ID｜VCC(mV)｜TEMP(C)｜HUM (%)｜ MAG  ｜");
    at(t, 4);
    t << L"├-------┼---┼-------┼-------┼-------┼------┤";
    // Rows 5 to 13, newest first: row i shows slot (newest - i) mod 9. Only the newest row may add
    // to the information line.
    for (int i = 0; i < SLOTS; ++i) {
        at(t, 5 + i);
        data_row(ring[(newest + SLOTS - i) % SLOTS], with_info && i == 0);
    }
    at(t, 5 + SLOTS);
    t << L"└-------┴---┴-------┴-------┴-------┴------┘" << "\r\n";
}

void SCR_LUMO_BASIC::data_row(const std::shared_ptr<OrbPacket>& pkt, bool info_too) {
    auto& t = app.list_term;
    // The row is erased first, so empty slots show as blank lines inside the table.
    t << "\033[K";
    if (!pkt || pkt->get_type() != PKT_POD) return;
    const auto& p = static_cast<const OrbPacketPod&>(*pkt);
    // Collects values from either packet kind so a single printing path serves both. An
    // environment packet never sets `mag`, so its magnet cell shows dashes.
    struct {
        bool volt = false, temp = false, hum = false, mag = false;
        uint16_t mv = 0, rh = 0;
        int16_t tc = 0;
        uint8_t state = 0;
    } v;
    if (p.b_no_datainfo && p.u8pcb == POD_AMB) {
        PodAmb r;
        p >> r;
        v.volt = r.u32mask & PodAmb::MASK_VOLT;
        v.temp = r.u32mask & PodAmb::MASK_TEMP;
        v.hum = r.u32mask & PodAmb::MASK_HUM;
        v.mv = r.u16volt;
        v.tc = r.i16temp;
        v.rh = r.u16hum;
    } else if (!p.b_no_datainfo && p.u8pcb == POD_LUMO) {
        OrbLUMO r;
        p >> r;
        v.volt = r.u32mask & OrbLUMO::MASK_VOLT;
        v.temp = r.u32mask & OrbLUMO::MASK_TEMP;
        v.hum = r.u32mask & OrbLUMO::MASK_HUM;
        v.mag = (r.u32mask & OrbLUMO::MASK_MAG) && mag_known(r.u8mag);
        v.mv = r.u16volt;
        v.tc = r.i16temp;
        v.rh = r.u16hum;
        v.state = r.u8mag;
    } else {
        return;
    }
    // Missing values keep the 7-wide cell so the ruling stays straight.
    static const wchar_t* const kMissing = L"｜  ---- ";
    put_seconds(t, "｜ %4d.%1d", p.get_tick());
    fPrintf(t, "｜%3d", p.u8lid);
    if (v.volt) {
        fPrintf(t, "｜  %4d ", v.mv);
    } else {
        t << kMissing;
    }
    if (v.temp) {
        t << L"｜ ";
        put_hundredths(t, v.tc);
    } else {
        t << kMissing;
    }
    if (v.hum) {
        t << L"｜ ";
        // Humidity above 10000 hundredths is shown as 100.00.
        put_hundredths(t, std::min<int>(v.rh, 10000));
    } else {
        t << kMissing;
    }
    if (v.mag) {
        static const wchar_t* const names[3][2] = {
            {L"｜ なし ｜", L"｜ None ｜"}, {L"｜[Ｎ極]｜", L"｜[N po]｜"}, {L"｜[Ｓ極]｜", L"｜[S po]｜"}};
        t << names[v.state][g_lang == 0 ? 0 : 1];
    } else {
        t << L"｜ ---- ｜";
    }
    // Only the newest row, when redraw asked for it, writes raw values to the information line.
    if (!info_too) return;
    auto& info = app.info_term;
    if (v.volt) fPrintf(info, ":VCC=%d", v.mv);
    if (v.temp) fPrintf(info, ":TMP=%d", v.tc);
    if (v.hum) fPrintf(info, ":HUM=%d", v.rh);
    if (v.mag) mag_info(info, v.state);
}

} // namespace ORB
