// The firmware writer's source menu and its file list.
#include "core/keyinput.h"

#include "firmware/cwd.h"
#include "firmware/firm_tools.h"
#include "screens/App_FirmProg_sub.h"
#include "screens/screen_keys.h"
#include "util/printf.h"

#include <cwctype>

namespace ORB {

using namespace ORBCUI;

// Cursor index shared by every menu instance: setup() moves the highlight back to it when it names
// one of the six items, confirm() stores the chosen index, and -1 leaves nothing highlighted.
int App_FirmProg::Screen_OpenMenu::_i_selected = -1;

namespace {
// Navigation line for both screens in this file: Japanese first, English second.
constexpr const wchar_t* kNavSelect[2] = {L"     ↑/長押:MENU          選択/--                ↓/--",
                                          L"     ↑/Long:MENU        SELECT/--                ↓/--"};

// Rows follow the item index, which is also the value pushed into the list; column 0 is Japanese.
// Item 5's text is rewritten at run time by update_dropmenu().
const wchar_t* const kLabels[6][2] = {
    {L"BINから選択", L"Select from BIN"},
    {L"Opusビルド&書換", L"Opus build&Wrt"},
    {L"ORBWAVE APPSビルド&書換", L"ORBWAVE APPS build&Wrt"},
    {L"Opusエクストラ", L"Opus Extra"},
    {L"指定", L"Specified Folder"},
    {L"直前", L"Prev"},
};
// Descriptions that describe() prints in the log terminal, in the same item order as kLabels.
const wchar_t* const kDescs[6][2] = {
    {L"BINフォルダのファームウェアを書き込みます。ファイル名にMAPLEまたはCEDARを含めてください。",
     L"Writes the firmware to be stored in the BIN directory. The file name must contain MAPLE or CEDAR."},
    {L"Opusを選んでビルドし、書き込みます。(設定や状況により書き込まない場合があります)",
     L"Select Opus, build and write. (Writing is not executed depending on settings and circumstances.)"},
    {L"ORBWAVE APPSをビルドし、書き込みます。(設定や状況により書き込まない場合があります)",
     L"Build and write ORBWAVE Apps. (Writing is not executed depending on settings and circumstances)"},
    {L"より複雑なOpusを集めたフォルダです。", L"This directory contains the more complex Opus."},
    {L"フォルダをドラッグ&ドロップしてください。この項目を選ぶとそのフォルダを一覧します。",
     L"Drag and and drop a directory. Selecting this menu item will list the directory."},
    {L"直前のメニュー項目をもう一度実行します。実行内容は選択の種類で変わります。",
     L"Re-executes the last menu item. The contents of the execution will change depending on the type of "
     L"selection."},
};
// Help page for each item; open_item_action() maps an index outside 0..5 to the first page.
const wchar_t* const kManualPages[6] = {L"bin.html",           L"opus_build.html",
                                        L"orbapps_build.html", L"opus_extras_build.html",
                                        L"specified.html",     L"re-write.html"};

// Bit 2 of flags adds the "?" action beside "DIR". The menu passes 3 and gets both; the file list
// passes 1 and gets only "DIR". Clearing action drops any action left from the previous screen.
void set_actions(ORB_ListView& v, uint8_t flags) {
    v.action_flags = flags;
    v.action = 0;
    v.action_text[0].redim(0);
    v.action_text[1].redim(0);
    v.action_text[0] << L"DIR";
    if (flags & 2) v.action_text[1] << L"?";
}

// Opens a folder: with code true it runs the path through the "code" command, otherwise through
// the shell's default handler.
void open_dir(const WBuf& dir, bool code) {
    if (dir.size() == 0) return; // an empty path opens nothing
    if (code)
        shell_open_by_command(dir, L"code");
    else
        shell_open_default(dir);
}
} // namespace

// ---- source menu ----

void App_FirmProg::Screen_OpenMenu::setup() {
    const bool ja = g_lang == 0;
    P.main_area.clear_screen();
    P.title(ja ? L"アプリ書換" : L"Wrt App Firm");
    auto& v = P.view;
    v.clear();
    // Each item's value equals its index, so confirm() and the label tables agree on numbering.
    for (int i = 0; i < 6; ++i)
        v.push_back(kLabels[i][ja ? 0 : 1], uint16_t(i));
    set_actions(v, 3);
    // OPT_PREV is consumed here so it applies only once, and the cursor starts on item 5 ("Prev").
    if (P.option == OPT_PREV) {
        P.option = 0;
        _i_selected = 5;
    }
    v.attach_term(P.main_area, 0, 8, false);
    // top, cur_row and sel are reset so update_view(true) draws the list from scratch with nothing
    // highlighted before the stored index is restored.
    v.top = 0;
    v.cur_row = -1;
    v.sel = -1;
    v.update_view(true);
    if (_i_selected >= 0 && _i_selected < v.size()) v.update_selection_absolute(short(_i_selected));
    // last_sel is matched to the restored highlight, so loop() does not describe it until the
    // cursor actually moves.
    last_sel = v.sel;
    update_navigation();
    // Set so the first loop() pass rebuilds item 5's label through update_dropmenu().
    P.file_dropped = true;
    P.disp_module_info();
}

void App_FirmProg::Screen_OpenMenu::update_navigation() { P.nav(kNavSelect[g_lang == 0 ? 0 : 1]); }

void App_FirmProg::Screen_OpenMenu::update_dropmenu() {
    const bool ja = g_lang == 0;
    auto& label = P.view.get_label(5);
    label.redim(0);
    label << (ja ? L"直前" : L"Last");
    const WBuf* target = nullptr;
    // Menu 0 or 4 shows the chosen firmware label and menu 1 to 3 the build name. With any other
    // value, or an empty text, the label reads "Last [None]"; after a build named "app", it reads
    // "Last [app]".
    switch (_last_menu_number) {
    case 0:
    case 4:
        target = &_firmfile_disp;
        break;
    case 1:
    case 2:
    case 3:
        target = &_build_name;
        break;
    default:
        break;
    }
    if (target && target->size()) {
        label << L" [" << *target << L"]";
    } else {
        label << (ja ? L" [無し]" : L" [None]");
    }
    // Passes 5 as both bounds so only item 5's row is redrawn.
    P.view.update_view(false, 5, 5);
}

void App_FirmProg::Screen_OpenMenu::describe(int i) {
    P.log_term.clear_screen();
    // The log is cleared before the range check, so an index such as -1 leaves it blank.
    if (i < 0 || i >= 6) return;
    P.log_term << "\033[32m" << kDescs[i][g_lang == 0 ? 0 : 1] << "\033[0m";
}

void App_FirmProg::Screen_OpenMenu::no_sel(int i) {
    auto& label = P.view.get_label(i);
    label.redim(0);
    label << (g_lang == 0 ? L"選択不可" : L"No Sel");
    P.view.reset_choice();
    // The bounds are rows on screen, hence the subtraction of view.top from the item index.
    P.view.update_view(false, short(i - P.view.top), short(i - P.view.top));
}

// Runs on a long press of button C. Item 1 and any index not listed, including -1, open the Opus
// workspace through the default case.
void App_FirmProg::Screen_OpenMenu::open_folder_of(int i) {
    auto& cwd = the_cwd;
    switch (i) {
    case 0:
        open_dir(cwd._dir_orbapps, false);
        break;
    case 2:
        open_dir(cwd._dir_wks_orbapps, false);
        break;
    case 3:
        open_dir(cwd._dir_wks_opus_extras, false);
        break;
    case 4:
        // The dropped path is opened only if it still exists as a directory.
        if (OrbDir::is_dir(_dirname_drop)) open_dir(_dirname_drop, false);
        break;
    case 5:
        // Item 5 opens the last build's full path; when open_code is 1 it goes through the "code"
        // command.
        open_dir(make_full_path(_build_workspace, _build_project, _build_name), P.cfg.open_code == 1);
        break;
    default:
        open_dir(cwd._dir_wks_opuss, false);
        break;
    }
}

void App_FirmProg::Screen_OpenMenu::open_item_action(int action, int i) {
    // Action 2 is the "?" entry added by set_actions(); any other action opens the item's folder.
    if (action == 2) {
        WBuf page;
        page << L"app_loc:MANUAL/" << (g_lang == 0 ? L"jp" : L"en")
             << L"/content/usage/screens/main_menu/firm_prog/" << kManualPages[i < 0 || i > 5 ? 0 : i];
        shell_open_help(std::move(page));
        return;
    }
    auto& cwd = the_cwd;
    switch (i) {
    case 0:
        open_dir(cwd._dir_orbapps, false);
        return;
    case 1:
        open_dir(cwd._dir_wks_opuss, false);
        return;
    case 2:
        open_dir(cwd._dir_wks_orbapps, false);
        return;
    case 3:
        open_dir(cwd._dir_wks_opus_extras, false);
        return;
    case 4:
        // With no dropped folder, item 4 leaves the switch, as item 5 and other indices do, and
        // the error line below is printed.
        if (_dirname_drop.size()) {
            open_dir(_dirname_drop, P.cfg.open_code == 1);
            return;
        }
        break;
    default:
        break;
    }
    P.main_area << "\r\n\033[31mFolder cannot be opened.\033[0m";
}

void App_FirmProg::Screen_OpenMenu::confirm(int i) {
    // Stored before any check, so even an item answered with "No Sel" gets the cursor back on the
    // next setup().
    _i_selected = i;
    auto& cwd = the_cwd;
    // Replaces the destination's contents rather than appending to them.
    auto set = [](WBuf& dst, const WBuf& src) {
        dst.redim(0);
        dst << src;
    };
    switch (i) {
    case 0:
        set(_firmfile_dir, cwd._dir_orbapps);
        _last_menu_number = 0;
        P.request(-1, 1);
        return;
    case 1:
    case 3:
        _last_menu_number = i;
        set(_build_workspace, i == 1 ? cwd._dir_wks_opuss : cwd._dir_wks_opus_extras);
        _build_project.redim(0);
        _build_project_prev.redim(0);
        P.request(0x1001, 3);
        return;
    case 2:
        _last_menu_number = 2;
        set(_build_workspace, cwd._dir_wks_orbapps);
        set(_build_project_prev, _build_project);
        _build_project.redim(0);
        P.request(0x1002, 3);
        return;
    case 4: {
        // No folder dropped yet: the label becomes "No Sel" and _last_menu_number keeps its old
        // value.
        if (_dirname_drop.size() == 0) {
            no_sel(4);
            return;
        }
        _last_menu_number = 4;
        WBuf& d = _dirname_drop;
        WBuf build = make_full_path(d, L"build");
        if (!OrbDir::is_dir(build)) {
            // Without a "build" subfolder, a folder holding .BIN files is listed as firmware; any
            // other folder becomes a build workspace with project and name cleared.
            if (OrbDir::find_files(d.c_str(), L".BIN").size() > 0) {
                set(_firmfile_dir, d);
                P.request(-1, 1);
            } else {
                set(_build_workspace, d);
                _build_project.redim(0);
                _build_project_prev.redim(0);
                _build_name.redim(0);
                P.request(0x1001, 3);
            }
            return;
        }
        _build_project.redim(0);
        _build_project_prev.redim(0);
        std::wstring dw(d.begin(), d.end());
        // With a "build" subfolder, the workspace is the dropped folder's parent and the build
        // name is its last component.
        std::wstring parent = parent_folder(dw);
        _build_workspace.redim(0);
        _build_workspace << parent.c_str();
        // The last component, a trailing separator ignored.
        if (dw.size() > 1 && (dw.back() == L'/' || dw.back() == L'\\')) dw.pop_back();
        // Example: "C:\w\proj\" loses its trailing separator, the last separator is at index 4,
        // and the name becomes "proj". A path with no separator is taken whole.
        size_t sep = dw.find_last_of(L"/\\");
        _build_name.redim(0);
        _build_name << dw.substr(sep == std::wstring::npos ? 0 : sep + 1).c_str();
        // With open_code at 1, the "build" subfolder is used as the firmware folder and the same
        // request as item 0 is made; otherwise the build request 0x1011 is made.
        if (P.cfg.open_code == 1) {
            set(_firmfile_dir, build);
            P.request(-1, 1);
        } else {
            P.request(0x1011, 3);
        }
        return;
    }
    case 5:
        // Replays the last menu from stored state. Menu 0 or 4 needs both the firmware label and
        // its file name. Menu 2 or menus 1 and 3 need a build name, each with its own request.
        // Anything else marks item 5 "No Sel".
        if ((_last_menu_number == 0 || _last_menu_number == 4) && _firmfile_disp.size() &&
            _firmfile_name.size()) {
            P.request(-1, 2);
        } else if (_last_menu_number == 2 && _build_name.size()) {
            P.request(0x1012, 3);
        } else if ((_last_menu_number == 1 || _last_menu_number == 3) && _build_name.size()) {
            P.request(0x1011, 3);
        } else {
            no_sel(5);
        }
        return;
    default:
        // An index outside 0..5 leaves the screen with the same request as ESC.
        P.request(-1, -1);
        return;
    }
}

void App_FirmProg::Screen_OpenMenu::loop() {
    auto& v = P.view;
    // The flag is set by setup() and cleared here, so the label of item 5 is rebuilt once per
    // setting.
    if (P.file_dropped) {
        P.file_dropped = false;
        update_dropmenu();
    }
    // Checked in order: a pending action, then a confirmed item, then a moved cursor. Only a
    // confirmation that set P.sub.next_id returns true.
    auto after_list = [&]() -> bool {
        if (v.action) {
            const int a = v.action;
            v.action = 0;
            open_item_action(a, v.sel);
            return false;
        }
        if (v.completed) {
            v.completed = false;
            const int i = v.sel;
            confirm(i);
            // A true return stops key reading, so keys already queued are left for the next
            // screen.
            return P.sub.next_id != 0;
        }
        if (v.sel != last_sel) {
            last_sel = v.sel;
            update_navigation();
            describe(v.sel);
            P.disp_module_info();
        }
        return false;
    };
    bool any = false;
    // Drains every queued byte in one pass. Bytes the list consumes go to after_list(); the rest
    // are handled by the switch.
    for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
        any = true;
        if (v.key_event(c)) {
            if (after_list()) return;
            continue;
        }
        switch (c) {
        case KEY_ESC:
        case KEY_BUTTON_A_LONG:
            P.request(-1, -1);
            return;
        case KEY_BUTTON_C_LONG:
            // Long C opens the folder of the highlighted item (see open_folder_of).
            open_folder_of(v.sel);
            break;
        default:
            // Any other key goes to push_list_button_key().
            push_list_button_key(c);
            break;
        }
    }
    // With no key this pass, the list still gets an event of -1, and its result is handled the
    // same way.
    if (!any && v.key_event(-1)) after_list();
}

// ---- file list ----

bool App_FirmProg::Screen_FileBrowse::dispFileName(const wchar_t* name,
                                                   ORBUTILS::SimpleBuffer<wchar_t>& label) {
    // The name is upper-cased wide character by wide character. The model keyword is widened byte
    // by byte and may match anywhere in it.
    std::wstring up;
    for (const wchar_t* p = name; *p; ++p)
        up.push_back(wchar_t(std::towupper(wint_t(*p))));
    const char* kw = model_keyword(orb_prog.model);
    std::wstring key(kw, kw + std::char_traits<char>::length(kw));
    if (up.find(key) == std::wstring::npos) return false;
    label.redim(0);
    const size_t n = up.size();
    // The label is the name minus its last four characters. Example: "MAPLE_A.BIN" has n = 11, so
    // i runs 0..6 and the label is "MAPLE_A".
    for (size_t i = 0; i + 4 < n; ++i)
        label.push_back(name[i]);
    return true;
}

void App_FirmProg::Screen_FileBrowse::setup() {
    const bool ja = g_lang == 0;
    P.main_area.clear_screen();
    P.title(ja ? L"ｱﾌﾟﾘ書換 - ﾌｧｰﾑｳｪｱ選択" : L"Wrt App Firm - Select Firm");
    P.nav(kNavSelect[ja ? 0 : 1]);
    auto& v = P.view;
    v.clear();
    // Flags 1: only the "DIR" action, and any action in loop() opens the firmware folder.
    set_actions(v, 1);
    auto files = OrbDir::find_files(_firmfile_dir.c_str(), L".BIN");
    for (auto& f : files) {
        ORBUTILS::SimpleBuffer<wchar_t> label;
        // Files whose second field (the name tested here) fails dispFileName() are not listed. The
        // first field is kept as the item's data.
        if (!dispFileName(f.second.c_str(), label)) continue;
        int i = v.push_back(label.c_str());
        v.get_data(i) << f.first;
    }
    // With no match, the message is printed and the view is never attached; loop() guards every
    // list call with v.size() > 0.
    if (v.size() == 0) {
        P.main_area << (ja ? L"ファームウェアファイルが見つかりません" : L"Cannot find firmware file.");
        return;
    }
    // Sorted before the search below, so the restored index refers to the sorted order.
    v.sort_items(true);
    v.attach_term(P.main_area, 0, short(P.main_area.get_rows() - 1), true);
    v.top = 0;
    v.cur_row = -1;
    v.sel = -1;
    v.update_view(true);
    // Highlights the entry whose data equals the last chosen file name, if any.
    for (int i = 0; i < v.size(); ++i) {
        if (same_text(v.get_data(i), _firmfile_name)) {
            v.update_selection_absolute(short(i));
            break;
        }
    }
}

void App_FirmProg::Screen_FileBrowse::loop() {
    auto& v = P.view;
    auto after_list = [&]() -> bool {
        if (v.action) {
            v.action = 0;
            open_dir(_firmfile_dir, false);
            return false;
        }
        if (v.completed) {
            v.completed = false;
            // A completion with no valid selection is ignored.
            if (v.sel < 0 || v.sel >= v.size()) return false;
            // Label and data are kept for the menu's "Prev" item and for restoring the highlight
            // on the next visit.
            _firmfile_disp.redim(0);
            _firmfile_disp << v.get_label(v.sel);
            _firmfile_name.redim(0);
            _firmfile_name << v.get_data(v.sel);
            P.request(-1, 1);
            // True stops key reading for this pass.
            return true;
        }
        return false;
    };
    bool any = false;
    for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
        any = true;
        // An empty list never sees keys; they fall to the switch, so ESC and the long presses
        // still work.
        if (v.size() > 0 && v.key_event(c)) {
            if (after_list()) return;
            continue;
        }
        switch (c) {
        case KEY_ESC:
        case KEY_BUTTON_A_LONG:
            P.request(-1, -1);
            return;
        case KEY_BUTTON_C_LONG:
            open_dir(_firmfile_dir, false);
            break;
        default:
            push_list_button_key(c);
            break;
        }
    }
    // With no key this pass, the list gets an event of -1, and its result is handled the same way.
    if (!any && v.size() > 0 && v.key_event(-1)) after_list();
}

} // namespace ORB
