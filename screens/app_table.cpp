/*
 * Maps each screen id to the screen object the manager builds and to that screen's menu texts.
 * s_change_app constructs the next screen through APP_MGR::new_app and returns the id now running;
 * any id without a case falls back to the root menu and returns 0. query_app_launch_message reads
 * TITLE_LONG or LAUNCH_MSG from each screen class, indexed by the interface language. The local
 * table answers only for id 10.
 */
#include "screens/app_table.h"

#include "core/app_placeholder.h"
#include "screens/App_Commander.h"
#include "screens/App_Console.h"
#include "screens/App_FirmProg.h"
#include "screens/App_Graph.h"
#include "screens/App_Interactive.h"
#include "screens/App_Manual.h"
#include "screens/App_OrbWave.h"
#include "screens/App_Ravavaz.h"
#include "screens/App_RootMenu.h"
#include "screens/App_SelectPort.h"
#include "settings/App_Settings.h"

namespace ORB {

namespace {
// Screens not built yet fall back to the placeholder; their texts still come from here.
struct Texts {
    const wchar_t* title[2];
    const wchar_t* launch[2];
};
// Indexed by screen id, APPID_COUNT entries. Index 0 holds "Terminal" texts at index 1 and so on.
// Every launch text here is empty.
const Texts kTexts[APPID_COUNT] = {
    {{L"", L""}, {L"", L""}},
    {{L"ターミナル", L"Terminal"}, {L"", L""}},
    {{L"標準アプリ ビューア", L"Std App Viewer"}, {L"", L""}},
    {{L"グラフ表示 (加速度ﾘｱﾙﾀｲﾑ/ｾﾝｻｰ)", L"Graph Viewer(Accl, Sensors)"}, {L"", L""}},
    {{L"簡易モニタ (KIP/LUMO/Ravavaz)", L"Simple monitor (KIP/LUMO/Ravavaz)"}, {L"", L""}},
    {{L"コマンダー", L"Commander"}, {L"", L""}},
    {{L"", L""}, {L"", L""}},
    {{L"アプリ書換", L"Wrt Firmware"}, {L"", L""}},
    {{L"インタラクティブモード", L"Interactive settings mode"}, {L"", L""}},
    {{L"", L""}, {L"", L""}},
    {{L"ORBWAVE® BENCHの設定", L"Settings of ORBWAVE® BENCH"}, {L"", L""}},
    {{L"シリアルポート選択", L"Select SERIAL port"}, {L"", L""}},
    {{L"説明書", L"Open MANUAL"}, {L"", L""}},
};
} // namespace

int s_change_app(APP_MGR& mgr, int next, int current, int option) {
    switch (next) {
    // Screens without settings are built with no argument. Settings, graph and firmware writing
    // receive `option`, and port selection and the manual receive the id of the screen that was
    // current.
    case APPID_CONSOLE:
        mgr.new_app<App_Console>();
        return next;
    case APPID_RAVAVAZ:
        mgr.new_app<App_Ravavaz>();
        return next;
    case APPID_STDAPP:
        mgr.new_app<App_OrbWave>();
        return next;
    case APPID_COMMANDER:
        mgr.new_app<App_Commander>();
        return next;
    case APPID_INTERACTIVE:
        mgr.new_app<App_Interactive>();
        return next;
    case APPID_SETTINGS:
        mgr.new_app<App_Settings>(option);
        return next;
    case APPID_GRAPH:
        mgr.new_app<App_Graph>(option);
        return next;
    case APPID_FIRMPROG:
        mgr.new_app<App_FirmProg>(option);
        return next;
    case APPID_SELECT_PORT:
        mgr.new_app<App_SelectPort>(current);
        return APPID_SELECT_PORT;
    case APPID_MANUAL:
        mgr.new_app<App_Manual>(current);
        return next;
    default:
        // Unknown ids, including 0, land on the root menu, so the caller always gets back an id
        // that has a screen.
        mgr.new_app<App_RootMenu>(option);
        return 0;
    }
}

const wchar_t* query_app_launch_message(int id, bool title) {
    // Every text array has two entries, Japanese at 0 and English at 1, so any other language
    // value returns the empty string instead of indexing past them.
    if (g_lang != 0 && g_lang != 1) return L"";
    if (id == APPID_SETTINGS)
        return title ? App_Settings::TITLE_LONG[g_lang] : App_Settings::LAUNCH_MSG[g_lang];
    switch (id) {
    case APPID_CONSOLE:
        return title ? App_Console::TITLE_LONG[g_lang] : App_Console::LAUNCH_MSG[g_lang];
    case APPID_SELECT_PORT:
        return title ? App_SelectPort::TITLE_LONG[g_lang] : App_SelectPort::LAUNCH_MSG[g_lang];
    case APPID_FIRMPROG:
        return title ? App_FirmProg::TITLE_LONG[g_lang] : App_FirmProg::LAUNCH_MSG[g_lang];
    case APPID_INTERACTIVE:
        return title ? App_Interactive::TITLE_LONG[g_lang] : App_Interactive::LAUNCH_MSG[g_lang];
    case APPID_RAVAVAZ:
        return title ? App_Ravavaz::TITLE_LONG[g_lang] : App_Ravavaz::LAUNCH_MSG[g_lang];
    case APPID_STDAPP:
        return title ? App_OrbWave::TITLE_LONG[g_lang] : App_OrbWave::LAUNCH_MSG[g_lang];
    case APPID_COMMANDER:
        return title ? App_Commander::TITLE_LONG[g_lang] : App_Commander::LAUNCH_MSG[g_lang];
    case APPID_GRAPH:
        return title ? App_Graph::TITLE_LONG[g_lang] : App_Graph::LAUNCH_MSG[g_lang];
    case APPID_MANUAL:
        return title ? App_Manual::TITLE_LONG[g_lang] : App_Manual::LAUNCH_MSG[g_lang];
    // Only id 10 reads kTexts, so its title comes from the table, and its launch text is the
    // table's empty string.
    case 10:
        return title ? kTexts[id].title[g_lang] : kTexts[id].launch[g_lang];
    default:
        return L"";
    }
}

} // namespace ORB
