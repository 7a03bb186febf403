// The menu of the bench: a paged list of text items, each row led by a hot key, with an
// optional navigation row and up to two action buttons on the highlighted row.
#pragma once
#include "util/buffer.h"
#include "widgets/cui_button.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ORBCUI {

class ORB_ListView {
  public:
    using text_type = ORBUTILS::SimpleBuffer<wchar_t>;

    ORB_ListView(short max_items, unsigned short label_capacity = 32);

    // Index of the new item; a full list adds nothing and returns the last index.
    int push_back(const wchar_t* text);
    // The item's value becomes the first element of its data buffer.
    int push_back(const wchar_t* text, unsigned short value);

    void attach_term(ORBTERM::ITerm& t, short first_row, short n_rows, bool nav = false);
    void update_view(bool full = true, short row_a = -1, short row_b = -1);
    short update_selection(short row);
    short update_selection_absolute(short index);
    int key_event(int code);
    void sort_items(bool ignore_case);
    void clear();
    // Forgets a confirmation that left the list in place: keys work again, the row is
    // redrawn plainly.
    void reset_choice();

    int size() const { return int(labels.size()); }
    int max_size() const { return max_items; }
    text_type& get_label(int i) { return labels[size_t(i)]; }
    text_type& get_data(int i) { return item_data[size_t(i)]; }
    // The chosen item's value (first data element), or -1 without one.
    int get_value(int i) const;

    static constexpr const char HOT_KEYS[] = "1234567890qwertyuiopQWERTYUIOP";
    static constexpr int HOT_KEY_COUNT = sizeof(HOT_KEYS) - 1;
    static constexpr uint32_t CHOOSE_MS = 300; // completed only when more than this has passed

    std::vector<text_type> labels;
    std::vector<text_type> item_data;
    unsigned short label_capacity;
    short sel = -1;
    bool entered = false;
    bool completed = false;
    bool enabled = true;
    bool with_nav = false;
    short centre_col = 0;
    uint8_t action_flags = 0;
    uint8_t action = 0;
    text_type action_text[2];
    ORBTERM::ITerm* term = nullptr;
    short top = 0;
    short cur_row = -1;
    short down_row = -1; // no press seen yet: a lone release chooses nothing
    short rows = 0;
    short row0 = 0;
    short shown = 0;
    uint32_t t_enter = 0;
    ORB_Button btn_next{0, 0, L"\u25BD", 2};
    ORB_Button btn_prev{0, 0, L"\u25B3", 2};
    std::unique_ptr<ORB_Button> btn_action[2];

  private:
    int choose();
    void draw_row(short i);
    void place_action_buttons(short term_row);
    short nav_row() const { return short(row0 + rows); }

    short max_items;
};

} // namespace ORBCUI
