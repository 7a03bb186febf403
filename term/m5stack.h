// The emulated device: three buttons and the LCD picture.
#pragma once
#include <atomic>
#include <cstdint>

#include "term/generic_lcd_screen.h"

namespace ORBARD {

class M5Stack {
  public:
    static constexpr int LCD_WIDTH = 640;
    static constexpr int LCD_HEIGHT = 480;

    explicit M5Stack(int w = LCD_WIDTH, int h = LCD_HEIGHT) : Lcd(w, h) {}

    // Set by the window thread, consumed by the application thread.
    std::atomic<uint8_t> btnA_pressed{0}, btnA_long{0};
    std::atomic<uint8_t> btnB_pressed{0}, btnB_long{0};
    std::atomic<uint8_t> btnC_pressed{0}, btnC_long{0};
    LcdScreen Lcd;
};

// The device whose picture the window shows.
extern M5Stack M5;

} // namespace ORBARD
