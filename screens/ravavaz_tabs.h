// The four tabs of the simple monitor. Each draws into the terminals of its App_Ravavaz and
// reads the key codes the screen-level keys left in App_Ravavaz::keys.
#pragma once
#include "protocol/fmt.h"
#include "protocol/fmt_pod.h"
#include "protocol/sercmd_ascii.h"
#include "screens/App_Ravavaz.h"
#include "util/queue.h"
#include "widgets/cui_listview.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ORB {

class SCR_OPEN {
  public:
    explicit SCR_OPEN(App_Ravavaz& app);
    void setup();
    void loop();

    ORBCUI::ORB_ListView view;

  private:
    void describe(int index);
    App_Ravavaz& app;
};

class SCR_RAVAVAZ {
  public:
    using Pkt = std::shared_ptr<ORBFMT::OrbPacket>;
    static constexpr int HISTORY = 32;
    static constexpr uint32_t SORT_MSG_MS = 3000;
    enum : int { SORT_LID = 0, SORT_ADDR = 1, SORT_LQI = 2, SORT_VOLT = 3, SORT_TICK = 4, SORT_KEYS = 5 };

    explicit SCR_RAVAVAZ(App_Ravavaz& app);
    void setup();
    void loop();
    void parse_a_byte(uint8_t b);

    // Index of the entry now holding the packet, or -1 when the packet is not listed.
    int add_entry(const Pkt& pkt);
    void sort_entries();
    void reinit_screen();
    void update_term_full(const Pkt& pkt, bool full);
    void update_term_solo();
    void update_status();
    void set_navbtn_bar();
    void print_obj(ORB::IStreamOut& out, const Pkt& pkt) const;
    // The list text of a packet (name, id, address, quality, voltage, time).
    static void s_print_obj(ORB::IStreamOut& out, const ORBFMT::OrbPacket& p);
    static const wchar_t* name_of(const ORBFMT::OrbPacket& p);
    int pages() const { return (int(entries.size()) - 1) / rows + 1; }

    // Numbers every complete message for as long as the program runs.
    static int s_pkt_count;

    ORBSERCMD::AsciiParser parser;
    std::vector<Pkt> entries;
    ORBUTILS::FixedQueue<Pkt, false> history{HISTORY};
    int page = 0;
    int rows = 20;
    bool wide = true;
    int sel = 0; // 1-based; 0 none
    bool solo = false;
    int sort_key = SORT_LID;
    uint32_t solo_addr = 0;
    int solo_total = 0;
    bool sort_msg = false;
    uint32_t sort_msg_at = 0;

  private:
    void key(int c);
    void move_selection(int to);
    void turn_page(int by);
    void enter_solo();
    void leave_solo();
    App_Ravavaz& app;
};

class SCR_KIP_BASIC {
  public:
    explicit SCR_KIP_BASIC(App_Ravavaz& app);
    void setup();
    void loop();
    void parse_a_byte(uint8_t b);
    void print_event(const ORBFMT::PodEvent& ev, int row);

    int count = 0;
    ORBSERCMD::AsciiParser parser;

  private:
    void head_rows(const ORBFMT::OrbPacketPod& p);
    void volt_row(bool found, uint16_t mv);
    void mag_row(bool found, uint8_t state);
    template <class R> void accel_rows(const R& r);
    App_Ravavaz& app;
};

class SCR_LUMO_BASIC {
  public:
    static constexpr int SLOTS = 9;
    explicit SCR_LUMO_BASIC(App_Ravavaz& app);
    void setup();
    void loop();
    void parse_a_byte(uint8_t b);
    // The ruled table, newest row first; with_info adds the newest row's values to the
    // information line.
    void redraw(bool with_info = false);

    int count = 0;
    ORBSERCMD::AsciiParser parser;
    std::shared_ptr<ORBFMT::OrbPacket> ring[SLOTS];
    int cur = 0;       // slot of the next packet
    int newest_no = 0; // message number of the newest packet

  private:
    void data_row(const std::shared_ptr<ORBFMT::OrbPacket>& pkt, bool info_too);
    App_Ravavaz& app;
};

// A "%3d.%02d" cell of hundredths that keeps the sign of values between -1 and 0.
void put_hundredths(ORB::IStreamOut& out, int v);
// Tick to the list's " %4d.%d" seconds: rounded to 100 ms, wrapping at 10,000 s.
void put_seconds(ORB::IStreamOut& out, const char* fmt, uint32_t tick);

} // namespace ORB
