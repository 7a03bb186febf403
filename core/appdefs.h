// Screens, sub-screen handlers and the application manager that runs one screen at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>

namespace ORBTERM {
class ITerm;
}

namespace ORB {

extern int g_lang; // 0 Japanese (default), 1 English

class APP_DEF {
  public:
    virtual void setup() {}
    virtual void loop() {}
    virtual ~APP_DEF() = default;

    ORBTERM::ITerm* main_term = nullptr; // copied by the clipboard command
    int app_id = 0;
};

// Two-language static texts per screen class: LAUNCH_MSG (menu description), TITLE_LONG.
template <typename T> struct APP_DESC {};

// Private data of the current handler; derived per handler.
class APP_HANDLR_DC {
  public:
    virtual ~APP_HANDLR_DC() = default;
};

template <typename T> class APP_HNDLR {
  public:
    using tpf_hndlr = void (T::*)(uint32_t, uint32_t);
    enum : uint32_t { EV_SETUP = 0, EV_LOOP = 1, EV_EXIT = 2 };

    // Exit the current handler, drop its data, set up the new one.
    void new_hndlr(tpf_hndlr fn, uint32_t arg = 0) {
        T* self = static_cast<T*>(this);
        if (hndlr) (self->*hndlr)(EV_EXIT, 0);
        hndlr_dc.reset();
        hndlr = fn;
        if (hndlr) (self->*hndlr)(EV_SETUP, arg);
    }
    // One pass of the current handler (a handler may switch itself inside).
    void call_hndlr_loop() {
        T* self = static_cast<T*>(this);
        if (hndlr) (self->*hndlr)(EV_LOOP, 0);
    }
    template <typename D> D* get_dc() { return static_cast<D*>(hndlr_dc.get()); }

    tpf_hndlr hndlr = nullptr;
    std::unique_ptr<APP_HANDLR_DC> hndlr_dc;
};

class APP_MGR {
  public:
    using change_fn_t = int (*)(APP_MGR&, int next, int current, int option);

    ~APP_MGR() { app.reset(); }

    // Build T, make it current, destroy the previous screen, then set it up.
    template <typename T, typename... Args> T* new_app(Args&&... args) {
        auto fresh = std::make_unique<T>(std::forward<Args>(args)...);
        T* p = fresh.get();
        std::unique_ptr<APP_DEF> old = std::move(app);
        app = std::move(fresh);
        old.reset();
        clear_picture(); // nothing of the old screen stays where the new one draws nothing
        p->setup();
        return p;
    }

    // Blanks the emulated picture (black) before a screen sets up.
    static void clear_picture();

    // A screen asks for another; the change happens after its loop returns.
    void request(int id, int option = 0) {
        next_id = id;
        next_opt = option;
    }

    // The tail of every application pass.
    void run_once() {
        if (app) app->loop();
        change_if_pending();
    }
    void change_if_pending() {
        if (next_id != 0) {
            int n = next_id;
            next_id = 0;
            cur_id = change_fn ? change_fn(*this, n, cur_id, next_opt) : 0;
        }
    }
    bool exists() const { return app != nullptr; }
    APP_DEF* current() const { return app.get(); }
    void destroy() { app.reset(); }

    std::unique_ptr<APP_DEF> app;
    int next_id = 0;
    int next_opt = 0;
    int cur_id = 0;
    change_fn_t change_fn = nullptr;
};

extern APP_MGR the_app;

// Screen ids (rows of the root menu's name table).
enum : int {
    APPID_ROOTMENU = 0,
    APPID_CONSOLE = 1,
    APPID_STDAPP = 2,
    APPID_GRAPH = 3,
    APPID_RAVAVAZ = 4,
    APPID_COMMANDER = 5,
    APPID_FIRMPROG = 7,
    APPID_INTERACTIVE = 8,
    APPID_SETTINGS = 10,
    APPID_SELECT_PORT = 11,
    APPID_MANUAL = 12,
    APPID_COUNT = 13,
};

} // namespace ORB
