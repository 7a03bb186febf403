// The standard application viewer: the latest status message of the standard application in
// large characters, and a one-line summary of every message received. It only listens.
#pragma once
#include "core/appdefs.h"
#include "protocol/fmt.h"
#include "protocol/sercmd_ascii.h"
#include "screens/screen_keys.h"
#include "term/m5_console.h"
#include "util/stream.h"

#include <cstdint>
#include <memory>

namespace ORB {

// An analogue input in mV, four columns wide, coloured by range; 0xFFFF (unused) as "----".
void put_analogue(IStreamOut& out, uint16_t mv);

class App_OrbWave : public APP_DEF, public APP_DESC<App_OrbWave> {
  public:
    static const wchar_t* const LAUNCH_MSG[2];
    static const wchar_t* const TITLE_LONG[2];
    // Built-in standard-application messages fed by a long press of button B.
    static const char* const TEST_DATA[3];
    static const char* const TEST_NAME[3];
    static constexpr uint8_t FONT_CYCLE[4] = {11, 10, 12, 13};
    static constexpr int MAIN_COLS = 19, MAIN_ROWS = 6;

    App_OrbWave();
    void setup() override;
    void loop() override;

    void setup_screen();
    void process_input();
    void parse_a_byte(uint8_t b);
    void update_screen(bool full);
    void change_screen_font();
    void screen_refresh();

    // Complete messages handled since the screen opened (test data included).
    int packet_count() const { return pkt_count; }

    ORBARD::ORBTerm_M5_Console title_term;
    ORBARD::ORBTerm_M5_Console scr_term;
    ORBARD::ORBTerm_M5_Console info_term;
    ORBARD::ORBTerm_M5_Console nav_term;

  private:
    void handle_keys();
    void on_message(const ORBSERCMD::PayloadBuf& payload);
    void feed_test_data();
    void leave();

    // Test data go through their own parser, so a half-received real message survives.
    ORBSERCMD::AsciiParser parser{256};
    ORBSERCMD::AsciiParser test_parser{256};
    std::shared_ptr<ORBFMT::OrbPacket> last;
    uint8_t font_counter = 0;
    int pkt_count = 0;
    int test_index = 0;
    uint32_t u32mills = 0;
    EscPair esc;
};

} // namespace ORB
