// Buttons drawn as reverse-video labels in a terminal, and a set of them that runs callbacks.
#pragma once
#include "util/buffer.h"
#include "widgets/cui_widget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ORBCUI {

class ORB_Button : public ORB_Widget {
  public:
    // width 0: computed from the label; a label with "&" is one column narrower either way.
    ORB_Button(uint8_t col, uint8_t row, const wchar_t* label, uint8_t width = 0);

    void attach_term(ORBTERM::ITerm& t) { term = &t; }
    void update_view();
    void relocate(uint8_t new_col, uint8_t new_row);
    void set_visible(bool v);
    // A new label (the "&" rule applies): the old one is erased, the width follows the text.
    void set_label(const wchar_t* text);
    int key_event(int code) override;

    // Display width of a label: wide characters take two columns, an "&" marks the next one.
    static uint8_t label_width(const wchar_t* s, bool amp_rule = true);
    bool hit(int code) const;

    uint8_t col, row, width;
    ORBUTILS::SimpleBuffer<wchar_t> label;
    ORBTERM::ITerm* term = nullptr;
    bool visible = true;
    bool hover = false;
    bool start_on_down = false;
    bool pressed = false;
    bool keep_hover = false;
    bool fired = false;
    uint32_t t_press = 0;
    uint8_t bg = 0xFF, fg = 0xFF;
    uint8_t bg_hover = 0xFF, fg_hover = 0xFF;
    struct {
        uint8_t col, row, width, height;
    } extra_area = {0, 0, 0, 0};

    static constexpr uint32_t PRESS_MS = 301;

    void start_press();

  private:
    void erase();
};

class IORB_WidEv_Button {
  public:
    virtual ~IORB_WidEv_Button() = default;
    virtual void call_ev_btn_press(int index, int id, unsigned user_data) = 0;
    virtual void clear() = 0;
};

class ORB_WidEv_Button : public IORB_WidEv_Button {
  public:
    using callback = std::function<void(int id, unsigned user_data)>;
    explicit ORB_WidEv_Button(void* owner_) : owner(owner_) { callbacks.reserve(16); }
    void call_ev_btn_press(int index, int id, unsigned user_data) override;
    void clear() override { callbacks.clear(); }
    void add(callback cb) { callbacks.push_back(std::move(cb)); }

    void* owner;
    std::vector<callback> callbacks;
};

class ORB_WidSet_Buttons {
  public:
    // The set builds its standard sink; pass with_sink = false for a set that only reports.
    explicit ORB_WidSet_Buttons(ORBTERM::ITerm* t = nullptr, bool with_sink = true);
    explicit ORB_WidSet_Buttons(ORBTERM::ITerm& t) : ORB_WidSet_Buttons(&t) {}

    void attach_term(ORBTERM::ITerm& t) { term = &t; }
    void set_sink(std::unique_ptr<IORB_WidEv_Button> sink) { ev = std::move(sink); }

    int add(uint8_t col, uint8_t row, const wchar_t* label, ORB_WidEv_Button::callback cb,
            unsigned user_datum = 0);
    template <class T>
    int add(uint8_t col, uint8_t row, const wchar_t* label, void (T::*fn)(int, unsigned), T* obj,
            unsigned user_datum = 0) {
        return add(
            col, row, label, [obj, fn](int id, unsigned ud) { (obj->*fn)(id, ud); }, user_datum);
    }

    bool check_events();
    void clear();
    void update_view();

    size_t size() const { return buttons.size(); }
    ORB_Button& operator[](size_t i) { return *buttons[i]; }

    std::vector<std::unique_ptr<ORB_Button>> buttons;
    std::vector<uint32_t> user_data;
    ORBTERM::ITerm* term = nullptr;
    std::unique_ptr<IORB_WidEv_Button> ev;
};

} // namespace ORBCUI
