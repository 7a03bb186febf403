// The simple monitor under test: packets built with the project's encoders, framed as the
// module sends them, and the texts of its terminals.
#pragma once
#include "protocol/fmt_compose.h"
#include "protocol/sercmd_ascii.h"
#include "screen_fixture.h"
#include "screens/App_Ravavaz.h"
#include "screens/ravavaz_tabs.h"

#include <string>
#include <vector>

namespace ravtest {

inline std::vector<uint8_t> orbwave(uint32_t addr, uint8_t lid = 1, uint8_t lqi = 100, uint16_t mv = 3000) {
    ORBFMT::DataOrbwave d;
    d.u32addr_src = addr;
    d.u8lid_src = lid;
    d.u8lqi = lqi;
    d.u16volt = mv;
    return ORBFMT::compose_orbwave(d);
}

inline ORBFMT::PodComposer board(uint32_t addr, uint8_t pcb, bool flag = false, uint8_t lid = 1,
                                 uint8_t lqi = 100, uint16_t seq = 1) {
    return ORBFMT::PodComposer(0x81000001, lqi, seq, addr, lid, pcb, flag);
}

// Acceleration samples 0..n-1 at rate code 4.
inline ORBFMT::PodComposer& samples(ORBFMT::PodComposer& c, int n, int16_t x = 0) {
    for (int i = 0; i < n; ++i)
        c.u16(0x04, uint8_t(0x40 | i), {uint16_t(x), uint16_t(2 * i), uint16_t(1000)});
    return c;
}

inline std::wstring rtrim(std::wstring s) {
    while (!s.empty() && s.back() == L' ')
        s.pop_back();
    return s;
}

class RavavazTest : public screentest::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ORB::s_bstarted = 1;
        start(ORB::APPID_RAVAVAZ);
    }
    ORB::App_Ravavaz* app() { return screen<ORB::App_Ravavaz>(); }
    // Switches tabs the way the opening list does (no confirmation).
    void tab(int n) {
        app()->tabs.req_tab = int8_t(n);
        pass(1);
    }
    ORB::SCR_RAVAVAZ& rv() { return *app()->scr_ravavaz; }
    std::wstring main_row(int r) { return rtrim(screentest::row_text(app()->list_term, r)); }
    std::wstring info() { return rtrim(screentest::row_text(app()->info_term, 0)); }
    std::wstring title() { return rtrim(screentest::row_text(app()->title_term, 0)); }
    // One message received in one pass.
    void send(const std::vector<uint8_t>& payload) {
        rx(ORBSERCMD::ascii_frame(payload));
        pass(1);
    }
    // A message whose packet carries `tick`.
    void send_at(uint32_t tick, const std::vector<uint8_t>& payload) {
        clock.set(tick - 6);
        send(payload);
    }
};

} // namespace ravtest
