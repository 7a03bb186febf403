// The firmware writer's sub-screens.
#pragma once
#include "screens/App_FirmProg.h"

#include <memory>
#include <string>
#include <vector>

namespace ORB {

// A pause of up to 65535 ms on 16 bits of the tick, bit 0 ignored, as the screens keep it.
struct PauseTimer {
    // Fields are reset by begin() and tested by passed(); stop() clears only running, leaving
    // start and duration as they were.
    uint16_t start = 0;
    uint16_t duration = 0;
    bool running = false;
    void begin(uint16_t ms);
    void stop() { running = false; }
    bool passed() const;
};

class App_FirmProg::Screen_ModIdentify : public SubScreen {
  public:
    explicit Screen_ModIdentify(App_FirmProg& p) : SubScreen(p) {}
    ~Screen_ModIdentify() override;
    void setup() override;
    void loop() override;
    void start_protocol();
    // A static member has no this pointer, so the screen reaches its state through the obj
    // argument.
    static void cb_protocol(E_ST_ORBBLP st, int phase, APIRET r, ORBUTILS::SimpleBuffer<uint8_t>& frame,
                            void* obj);

    bool running = false;
    uint32_t poll_start = 0;
};

class App_FirmProg::Screen_FatalError : public SubScreen {
  public:
    explicit Screen_FatalError(App_FirmProg& p) : SubScreen(p) {}
    void setup() override;
    void loop() override;
};

class App_FirmProg::Screen_OpenMenu : public SubScreen {
  public:
    explicit Screen_OpenMenu(App_FirmProg& p) : SubScreen(p) {}
    void setup() override;
    void loop() override;
    void update_navigation();
    void update_dropmenu();
    // Public and static, so it outlives each menu instance and can be set before the menu is
    // created.
    static int _i_selected;

  private:
    void describe(int i);
    void confirm(int i);
    void no_sel(int i);
    void open_folder_of(int i);
    void open_item_action(int action, int i);
    // Same type as the view's selection; loop() compares the two to notice a cursor move.
    short last_sel = -1;
};

class App_FirmProg::Screen_FileBrowse : public SubScreen {
  public:
    explicit Screen_FileBrowse(App_FirmProg& p) : SubScreen(p) {}
    void setup() override;
    void loop() override;
    // The label of an image suiting the identified model; false when it does not suit.
    static bool dispFileName(const wchar_t* name, ORBUTILS::SimpleBuffer<wchar_t>& label);
};

// Event handlers of the hndlr_* form, each taking an event and an argument, are dispatched through
// APP_HNDLR<Screen_FileProg>. That is the same shape the graph application uses for its tabs.
class App_FirmProg::Screen_FileProg : public SubScreen, public APP_HNDLR<Screen_FileProg> {
  public:
    explicit Screen_FileProg(App_FirmProg& p) : SubScreen(p) {}
    ~Screen_FileProg() override;
    void setup() override;
    void loop() override;
    void start_protocol();
    void hndlr_start(uint32_t ev, uint32_t arg);
    void hndlr_success(uint32_t ev, uint32_t arg);
    void hndlr_error(uint32_t ev, uint32_t arg);
    void hndlr_waitexit(uint32_t ev, uint32_t arg);
    // Static for the same reason as Screen_ModIdentify's callback: the instance comes back through
    // obj.
    static void cb_protocol(E_ST_ORBBLP st, int phase, APIRET r, ORBUTILS::SimpleBuffer<uint8_t>& frame,
                            void* obj);

    // Held by shared_ptr, so the file's lifetime is not bound to this screen alone.
    std::shared_ptr<OrbFile> file;
    bool running = false;
    uint32_t poll_start = 0;
    uint32_t started_at = 0;
    PauseTimer timer;
};

class App_FirmProg::Screen_OpusBuild : public SubScreen, public APP_HNDLR<Screen_OpusBuild> {
  public:
    // The mode argument is stored in the public mode field.
    Screen_OpusBuild(App_FirmProg& p, int mode);
    ~Screen_OpusBuild() override;
    void setup() override;
    void loop() override;
    void hndlr_opusdir(uint32_t ev, uint32_t arg);
    void hndlr_build(uint32_t ev, uint32_t arg);
    void hndlr_error(uint32_t ev, uint32_t arg);
    void opusdir_update_bottom();

    int mode;
    PauseTimer timer;
    WBuf build_dir;
    WBuf target;
    OrbSpawnPipe pipe;
    OrbDesc desc;
    bool building = false;
    uint64_t lines_seen = 0; // make output lines processed in this build

  private:
    std::vector<std::string> batch; // the lines of one pass, their storage kept between passes
    void handle_make_line(const std::string& line);
    void echo_to_console(size_t n);
    void finish_build();
    void summarise_log();
    void describe_highlighted();
    bool opusdir_key(int c); // true: the handler changed or the screen is left
};

} // namespace ORB
