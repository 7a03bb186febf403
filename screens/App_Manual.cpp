/*
 * Lists three documents in the interface language and opens the chosen one through
 * open_help_async. Each list item carries the document's help location as its data. Moving the
 * selection shows that item's description in the info area. Confirming an item tries to open its
 * location and shows a red line naming the target when that fails. ESC or a long press of button A
 * leaves; other keys go to the list as button keys.
 */
#include "screens/App_Manual.h"

#include "core/keyinput.h"
#include "screens/doc_open.h"
#include "screens/screen_cfg.h"
#include "screens/screen_keys.h"
#include "screens/screen_text.h"
#include "term/font.h"
#include "util/systime.h"

namespace ORB {

using namespace ORBCUI;

const wchar_t* const App_Manual::TITLE_LONG[2] = {L"説明書", L"Open MANUAL"};
const wchar_t* const App_Manual::LAUNCH_MSG[2] = {
    L"ORBWAVE BENCH の説明書や、SDKのライブラリ資料をブラウザなどで開きます。",
    L"Opens the manual of ORBWAVE BENCH and the library documents of the SDK in the browser or viewer.",
};

// [0] Japanese, [1] English.
const App_Manual::Item App_Manual::DOCS[ITEMS] = {
    {{L"ORBWAVE BENCH 説明書", L"ORBWAVE BENCH Manual"},
     {L"app_loc:MANUAL/jp/index.html", L"app_loc:MANUAL/en/index.html"},
     {L"画面・メニュー構成や操作方法などについての解説です。",
      L"Explanation of screen and menu structure and operations."}},
    {{L"KDX ライブラリ", L"KDX Library"},
     {L"jp/KDX/index.html", L"en/KDX/index.html"},
     {L"KDX ライブラリは setup(), loop() でよりシンプルに記述するためのC++ライブラリです。\r\n"
      L"※ 通常は KDX ライブラリでの実装を推奨します。",
      L"The KDX library is a C++ library for simpler writing with setup(), loop().\r\n"
      L"※ Normally, implementation in the KDX library is recommended."}},
    {{L"(ORBNET C ライブラリ)", L"(ORBNET C Library)"},
     {L"jp/ORBNET_C/index.html", L"en/ORBNET_C/index.html"},
     {L"*** 多くの場合 KDX ライブラリでアプリ記述が可能です。通常は参照する必要はありません ***\r\n"
      L"ORBNET C ライブラリは OrbwaveApps や KDX ライブラリなどの記述に用いられています。\r\n"
      L"※ ビルド環境や方法などのドキュメントにはORBWAVE BENCH "
      L"アプリを用いる前の記述もあるため、ご注意ください。",
      L"*** Usually, there is no need to refer this ORBNET C documents, but KDX library instead. ***\r\n"
      L"The ORBNET C library is used to write the OrbwaveApps and KDX libraries.\r\n"
      L"※ Please note that this document include old syled the build environment and methods. ORBWAVE "
      L"BENCH App provices most of them now."}},
};

namespace {
// Any g_lang other than 1 selects index 0, the Japanese text, so every two-entry table here is
// indexed only with 0 or 1.
int lang() { return g_lang == 1 ? 1 : 0; }
} // namespace

// The four terminals are stacked down a 640 by 480 area: title 0–24, list 24–324, info 324–456 and
// navigation 456–480.
App_Manual::App_Manual(int)
    : title_term(80, 1, {0, 0, 640, 24}, &ORBARD::M5), list_term(56, 16, {0, 24, 640, 300}, &ORBARD::M5),
      info_term(120, 10, {0, 324, 640, 132}, &ORBARD::M5), nav_term(64, 1, {0, 456, 640, 24}, &ORBARD::M5),
      view(8, 32) {
    app_id = APPID_MANUAL;
    main_term = &list_term;
}

void App_Manual::setup_screen() {
    ORBFONT::createFontMP10_std(1, 0, 0, 0);
    ORBFONT::createFontShinonome16_std(10, 5, 3, 0);
    ORBFONT::createFontShinonome16_std(11, 0, 0, 0);
    ORBFONT::createFontMP10_std(12, 0, 0, 0x300);
    ORBFONT::createFontShinonome14_std(13, 1, 0, 0);
    set_up_terms({
        {list_term, 10, 0xFFDF, 0x5806},
        {info_term, 13, 0x528A, 0x10A2},
        {nav_term, 12, 0xFD20, 0x10A2},
        {title_term, 11, 0x5806, 0xFFDF},
    });
}

void App_Manual::setup() {
    load_screen_cfg(0);
    setup_screen();
    title_term << (lang() == 0 ? L"\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m 説明書"
                               : L"\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m Manual");
    nav_term << (lang() == 0 ? L"     ↑/長押:戻る          選択/--                ↓/--"
                             : L"     ↑/Long:BACK        SELECT/--                ↓/--");
    for (const auto& d : DOCS) {
        ORB_ListView::text_type label;
        label = d.label[lang()];
        // push_back returns the new item's index, and that index is used to attach the help
        // location as the item's data, so each label and location stay paired in DOCS order.
        const int i = view.push_back(label.c_str());
        view.get_data(i) = d.data[lang()];
    }
    view.attach_term(list_term, 1, short(list_term.get_rows() - 1), false);
    view.update_view(true);
}

// Runs after the list reports an event. A completed entry tries to open the selected item's
// location; otherwise the info area is rewritten with the selected item's description.
void App_Manual::on_result() {
    if (view.completed) {
        std::string target;
        // The range check keeps a missing selection away from get_data. On failure the red line is
        // built from target as open_help_async left it.
        if (view.sel >= 0 && view.sel < view.size() &&
            !open_help_async(view.get_data(view.sel).c_str(), &target)) {
            info_term.clear_screen();
            info_term << "\033[31m" << missing_target_line(target).c_str() << "\033[0m";
        }
        // Both flags are cleared before the current row is redrawn, so a later call does not take
        // the open branch for this entry again.
        view.entered = false;
        view.completed = false;
        view.update_view(false, view.cur_row, view.cur_row);
        return;
    }
    info_term.clear_screen();
    info_term << "\033[32m";
    // Checked against ITEMS because DOCS is indexed here, not the view.
    if (view.sel >= 0 && view.sel < ITEMS) info_term << DOCS[view.sel].desc[lang()];
    info_term << "\033[0m";
}

void App_Manual::loop() {
    bool any = false;
    // Drains every byte the keyboard holds this pass. Keys the list accepts go to on_result and
    // are not looked at again.
    for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
        any = true;
        if (view.size() > 0 && view.key_event(c)) {
            on_result();
            continue;
        }
        switch (c) {
        case KEY_ESC:
        case KEY_BUTTON_A_LONG:
            the_app.request(-1, 0);
            screen_refresh();
            return;
        default:
            push_list_button_key(c);
            break;
        }
    }
    // A pass with no key still calls the list with -1, and a reported result is handled the same
    // way.
    if (!any && view.key_event(-1)) on_result();
    screen_refresh();
}

void App_Manual::screen_refresh(bool force) {
    const uint32_t now = ORBSYS::u32GetTick_ms();
    // Redraws at most once per 33 ms unless forced. The unsigned difference stays correct when the
    // tick counter wraps.
    if (!force && now - u32mills < 33) return;
    u32mills = now;
    for (auto* t : {&title_term, &list_term, &info_term, &nav_term})
        t->refresh();
}

} // namespace ORB
