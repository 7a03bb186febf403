// Keys straight into the X server (XTEST) and pixels straight out of it, so a test can time
// a key's effect on the picture with no helper program's start-up or clipboard in between.
// The X headers stay in the .cpp: their macros (None, Bool, Status) clash with other headers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace orbtest {

class XProbe {
  public:
    explicit XProbe(const std::string& display);
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;
    bool ok() const { return dpy != nullptr; }

    // Presses and releases a key given by its X name ("Escape", "Return"); returns once the
    // server has taken both events.
    void key(const char* name);
    // A rectangle of the screen, row by row, as 0xRRGGBB; empty when it cannot be read.
    std::vector<uint32_t> grab(int x, int y, int w, int h);
    // A screenshot of the rectangle as a PNG file.
    bool save_png(const std::string& path, int x, int y, int w, int h);
    // Alt+C, and the clipboard's text once the program has taken it over (empty after ms):
    // the probe owns the clipboard before the key, so an old copy is never read as new.
    std::string copy(int ms = 2000);

  private:
    void* dpy;
    unsigned long win = 0; // the probe's own window, for the clipboard
};

} // namespace orbtest
