// A tab bar in row 0 of a terminal: each tab installs a sub-screen handler of its screen,
// after the user confirmed leaving the current one.
#pragma once
#include "widgets/cui_button.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ORBCUI {

class IORB_WidEv_Tab {
  public:
    virtual ~IORB_WidEv_Tab() = default;
    virtual void call_ev_tab_press(int index) = 0;
};

// The sink for a screen class T. T switches its sub-screen handler with new_hndlr(fn, arg):
// the old handler gets its exit event, its private data is dropped, fn gets its setup event.
template <class T> class ORB_WidEv_Tab : public IORB_WidEv_Tab {
  public:
    using handler_type = void (T::*)(uint32_t event, uint32_t arg);

    explicit ORB_WidEv_Tab(T* owner_) : owner(owner_) { handlers.reserve(16); }
    void call_ev_tab_press(int index) override {
        if (!owner || index < 0 || size_t(index) >= handlers.size()) return;
        owner->new_hndlr(handlers[size_t(index)], 0);
    }

    T* owner;
    std::vector<handler_type> handlers;
};

class ORB_WidSet_Tabs {
  public:
    // With no sink, tabs cannot be added; screens use the templated form.
    ORB_WidSet_Tabs(ORBTERM::ITerm& t, std::unique_ptr<IORB_WidEv_Tab> sink);
    template <class T>
    ORB_WidSet_Tabs(ORBTERM::ITerm& t, T* owner)
        : ORB_WidSet_Tabs(t, std::make_unique<ORB_WidEv_Tab<T>>(owner)) {}

    // The label is "/" name "\"; the first tab's handler is installed at once.
    template <class T> int add(const wchar_t* name, void (T::*fn)(uint32_t, uint32_t));

    void update_view();
    int check_events();

    size_t size() const { return tabs.size(); }

    std::vector<std::unique_ptr<ORB_Button>> tabs;
    std::vector<std::unique_ptr<ORB_Button>> confirm_buttons; // [YES], [NO]
    ORBTERM::ITerm* term;
    std::unique_ptr<IORB_WidEv_Tab> ev;
    int8_t req_tab = -1; // screens may set it to switch without confirmation
    int8_t cur_tab = 0;
    uint8_t next_col = 2;
    bool confirm_mode = false;

    // Shared by all bars: the keyboard's choice in the prompt (1 = [YES]) and the spinner.
    static bool _b_sel_yes;
    static uint32_t tick_last;
    static uint32_t spinner;

  private:
    int add_tab(const wchar_t* name);
    void open_confirm(int tab);
    void confirm_step(int code, bool& taken, int& result);
    void step_spinner();
};

template <class T> int ORB_WidSet_Tabs::add(const wchar_t* name, void (T::*fn)(uint32_t, uint32_t)) {
    auto* sink = dynamic_cast<ORB_WidEv_Tab<T>*>(ev.get());
    if (!sink) return -1;
    int index = add_tab(name);
    sink->handlers.push_back(fn);
    if (sink->handlers.size() == 1) sink->call_ev_tab_press(0);
    return index;
}

} // namespace ORBCUI
