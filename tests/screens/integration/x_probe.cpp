/*
 * Drives an X server directly for tests. XTEST fakes key presses by keysym name, XGetImage reads
 * pixels from the root window, and the clipboard is read through the selection protocol with a 1×1
 * window made in the constructor. Every method uses the display opened there, so callers check
 * ok() first. grab feeds save_png, and copy needs the probe's window to own the clipboard before
 * Alt+C is sent.
 */
#include "tests/screens/integration/x_probe.h"

#include "tests/term/draw_png.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <climits>
#include <thread>

namespace orbtest {

namespace {
// Turns the opaque handle kept in the header back into the Xlib type.
Display* D(void* p) { return static_cast<Display*>(p); }
void press(Display* d, const char* name, bool down) {
    // The name becomes a keysym, then a keycode for the server's current keyboard map. CurrentTime
    // applies the event with no delay.
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(name)), down ? True : False, CurrentTime);
}
} // namespace

XProbe::XProbe(const std::string& display) : dpy(XOpenDisplay(display.c_str())) {
    // The window is never mapped. It only serves as the clipboard owner and as the requestor that
    // receives the converted text.
    if (dpy) win = XCreateSimpleWindow(D(dpy), DefaultRootWindow(D(dpy)), 0, 0, 1, 1, 0, 0, 0);
}

XProbe::~XProbe() {
    if (dpy) XCloseDisplay(D(dpy));
}

void XProbe::key(const char* name) {
    press(D(dpy), name, true);
    press(D(dpy), name, false);
    // XSync waits until the server has processed both events, so a key's effect can be timed from
    // the return.
    XSync(D(dpy), False);
}

std::vector<uint32_t> XProbe::grab(int x, int y, int w, int h) {
    auto* d = D(dpy);
    std::vector<uint32_t> out;
    XImage* im = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!im) return out;
    out.reserve(size_t(w) * size_t(h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            out.push_back(uint32_t(XGetPixel(im, i, j)) & 0xFFFFFF);
    XDestroyImage(im);
    return out;
}

bool XProbe::save_png(const std::string& path, int x, int y, int w, int h) {
    const auto px = grab(x, y, w, h);
    if (px.empty()) return false;
    Picture pic;
    pic.w = w;
    pic.h = h;
    for (uint32_t v : px)
        pic.rgba.insert(pic.rgba.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255});
    return write_png(path, pic);
}

std::string XProbe::copy(int ms) {
    auto* d = D(dpy);
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    const Atom clip = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
               prop = XInternAtom(d, "ORBTEST_CLIP", False);
    // Owning the clipboard first means the wait below ends only when another client claims it
    // after the key.
    XSetSelectionOwner(d, clip, win, CurrentTime);
    press(d, "Alt_L", true);
    press(d, "c", true);
    press(d, "c", false);
    press(d, "Alt_L", false);
    XSync(d, False);
    // Polls every 2 ms until ownership has moved away. Once ms has passed, an empty string is
    // returned.
    while (XGetSelectionOwner(d, clip) == win) {
        if (Clock::now() > end) return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Asks the new owner to write the text as UTF-8 into ORBTEST_CLIP on the probe's window. The
    // answer arrives as a SelectionNotify event.
    XConvertSelection(d, clip, utf8, prop, win, CurrentTime);
    XFlush(d);
    XEvent ev;
    while (!XCheckTypedWindowEvent(d, win, SelectionNotify, &ev)) {
        if (Clock::now() > end) return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // None means the owner refused the conversion.
    if (ev.xselection.property == None) return "";
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string text;
    // Reads the whole property and deletes it (True), so the next copy starts without it. n is the
    // item count the server reports.
    if (XGetWindowProperty(d, win, prop, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
        text.assign(reinterpret_cast<const char*>(data), n);
        XFree(data);
    }
    return text;
}

} // namespace orbtest
