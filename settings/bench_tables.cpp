// The bench settings' element tables in both languages, the custom streams that hide
// elements per slot, the settings list and the menu tables.
#include "core/appdefs.h"
#include "settings/orbstgs_menu.h"

namespace {

// Fills the default-value union through its cpu8 member; it is used for the string element.
#define U8P(s)                                                                                               \
    { .cpu8 = reinterpret_cast<const uint8_t*>(s) }
// Builds one numeric element. The default always goes into the u32 member, whatever the type, and
// the range mn to mx is checked by ORBSTGS_VLD_u32MinMax. fmt, maxin and key fill the input block
// in that order.
#define NUM(id, type, w, def, name, label, desc, fmt, maxin, key, mn, mx)                                    \
    {                                                                                                        \
        id, 0, {type, w, 0, 0, {.u32 = def}}, {name, label, desc}, {fmt, maxin, key, 0}, {mn, mx},           \
            ORBSTGS_VLD_u32MinMax, 0                                                                         \
    }
// Ends each element table with id 0xFF and null name, label and description.
#define END                                                                                                  \
    { 0xFF, 0, {}, {nullptr, nullptr, nullptr}, {}, {}, nullptr, 0 }

constexpr uint8_t U8 = ORBSTG_DATATYPE_UINT8;
constexpr uint8_t U32 = ORBSTG_DATATYPE_UINT32;
constexpr uint8_t HEX = ORBSTG_INPUT_HEX;
constexpr uint8_t DEC = ORBSTG_INPUT_DEC;

// Each help text comes as an English/Japanese pair, and both language tables use the pair for the
// same element. \r\n breaks the lines.
const char* const D_AID_EN =
    "Specifies the starting application number.\r\n0 is not specified. 1... is the menu number.";
const char* const D_AID_JA = "始動アプリケーション番号を指定します。\r\n0は指定なし。 1..はメニュー番号。";
// Under this text the value is two hex digits. The SCM default 0x02 therefore reads as X 0
// (640x480) and Y 2 (blur when enlarged).
const char* const D_SCM_EN =
    "Specify by 2-digit XY character (X: screen size Y: drawing method)\r\nX 0:640x480 "
    "1:1280x720 2:1280x960\r\n  3:1920x1440 4:2560x1440 5:320x240\r\nY 0:LCD-like 1:CRT-like "
    "2:Blur (when enlarged) 3:Block";
const char* const D_SCM_JA =
    "XYの２桁の文字で指定します(X:画面サイズ Y:描画方法)\r\nX 0:640x480 1:1280x720 "
    "2:1280x960\r\n  3:1920x1440 4:2560x1440 5:320x240\r\nY 0:LCD風 1:CRT風 2:ぼやけ(拡大時) "
    "3:ブロック";
const char* const D_FTA_EN = "Specify the serial number of the FTDI device.\r\nIf not specified, leave blank";
const char* const D_FTA_JA = "FTDIデバイスのシリアル番号を指定します。\r\n指定しない場合は空白にします";
const char* const D_FGC_EN = "Specify the character color as 6 hexadecimal characters of "
                             "RRGGBB.\r\nFor example, red, FF0000, black, 0000000, white, FFFFFF";
const char* const D_FGC_JA =
    "文字色を RRGGBB の16進6文字で指定します。\r\n例えば赤 FF0000、黒 0000000、白、FFFFFF";
const char* const D_BGC_EN = "Specify the background color as 6 hexadecimal characters of "
                             "RRGGBB.\r\nFor example, red, FF0000, black, 0000000, white, FFFFFF";
const char* const D_BGC_JA =
    "背景色を RRGGBB の16進6文字で指定します。\r\n例えば赤 FF0000、黒 0000000、白、FFFFFF";
const char* const D_BAU_EN =
    "Terminal Interactive mode Specifies the baud rate.\r\n115200 bps is the standard, "
    "specified in 9600-115200.\r\nThe ORBWAVE application needs to be supported.";
const char* const D_BAU_JA = "ﾀｰﾐﾅﾙ･ｲﾝﾀﾗｸﾃｨﾌﾞﾓｰﾄﾞのﾎﾞｰﾚｰﾄを指定します。\r\n115200bpsが標準で9600-"
                             "115200で指定します。\r\nｱﾌﾟﾘ側での対応が必要です。";
const char* const D_JOBS_EN =
    "The number of jobs to be processed in parallel by make at build time.\r\n0: This "
    "defaults to half the number of logical CPUs.\r\n1: No parallel processing.\r\nAbove: "
    "Number of jobs. Around the number of physical CPUs is optimal.";
const char* const D_JOBS_JA = "ビルド時のmakeで並列処理するジョブ数です。\r\n0: "
                              "既定値で論理CPU数の半分を指定します。\r\n1: "
                              "並列処理をしません。\r\n1以上: ジョブ数。物理CPU数前後が最適です。";
const char* const D_VSC_EN =
    "Open a folder with VSCode\r\n0: Open the folder in the usual way.\r\n1: Open the folder "
    "with the `code' command.\r\n   VSCode installation and configuration is required.";
const char* const D_VSC_JA = "フォルダを code で開きます\r\n0: "
                             "通常の方法でフォルダを開きます。\r\n1: code "
                             "コマンドでフォルダを開きます。\r\n   "
                             "VSCodeのｲﾝｽﾄｰﾙや設定が必要になります。";
const char* const D_NXT_EN =
    "Select the screen after rewriting is completed\r\n0: By default Interactive mode "
    "interactive mode.\r\n1: Terminal screen.\r\n2: Return to the writing firmware menu.";
const char* const D_NXT_JA = "書換完了後の画面を選択します\r\n0: "
                             "既定値でｲﾝﾀﾗｸﾃｨﾌﾞﾓｰﾄﾞにします。\r\n1: "
                             "ターミナル画面にします。\r\n2: 書換メニューに戻ります。";

} // namespace

// Common elements with ids 1 to 6, used as the base table of every row in gen_SetList. This table
// differs from ORBSTG_BENCH_BASE only in its texts, so switching language keeps ids, types,
// defaults and ranges.
extern const ORBSTG_tsElement ORBSTG_BENCH_BASE_en[] = {
    NUM(1, U8, 1, 0, "AID", "Startup App.", D_AID_EN, HEX, 8, 'a', 0, 0xFF),
    NUM(2, U8, 1, 0x02, "SCM", "Screen size and drawing method", D_SCM_EN, HEX, 3, 'G', 0, 0xFF),
    {3,
     0,
     {ORBSTG_DATATYPE_STRING, 8, 0, 0, U8P("")},
     {"FTA", "Serial Device ID", D_FTA_EN},
     {ORBSTG_INPUT_STRING, 8, 'F', 0},
     {0, 0},
     ORBSTGS_VLD_u32String,
     0},
    NUM(4, U32, 4, 0xFFFFFF, "FGC", "FG color", D_FGC_EN, HEX, 6, 'f', 0, 0xFFFFFF),
    NUM(5, U32, 4, 0x5A0032, "BGC", "BG color", D_BGC_EN, HEX, 6, 'b', 0, 0xFFFFFF),
    NUM(6, U32, 4, 115200, "BAU", "Baud Rate", D_BAU_EN, DEC, 6, 'B', 9600, 1000000),
    END,
};

extern const ORBSTG_tsElement ORBSTG_BENCH_BASE[] = {
    NUM(1, U8, 1, 0, "AID", "起動アプリ指定", D_AID_JA, HEX, 8, 'a', 0, 0xFF),
    NUM(2, U8, 1, 0x02, "SCM", "画面サイズ・描画方法", D_SCM_JA, HEX, 3, 'G', 0, 0xFF),
    {3,
     0,
     {ORBSTG_DATATYPE_STRING, 8, 0, 0, U8P("")},
     {"FTA", "シリアルデバイスID", D_FTA_JA},
     {ORBSTG_INPUT_STRING, 8, 'F', 0},
     {0, 0},
     ORBSTGS_VLD_u32String,
     0},
    NUM(4, U32, 4, 0xFFFFFF, "FGC", "文字色", D_FGC_JA, HEX, 6, 'f', 0, 0xFFFFFF),
    NUM(5, U32, 4, 0x5A0032, "BGC", "背景色", D_BGC_JA, HEX, 6, 'b', 0, 0xFFFFFF),
    NUM(6, U32, 4, 115200, "BAU", "ボーレート", D_BAU_JA, DEC, 6, 'B', 9600, 1000000),
    END,
};

// Extra elements for slot 6 only, with ids 0x33 down to 0x31 in that order. NXT accepts 0 to 16
// and VSC 0 or 1.
extern const ORBSTG_tsElement ORBSTG_SLOT_SCREEN_BUILD_en[] = {
    NUM(0x33, U8, 1, 0, "JOBS", "Number of make jobs at build time", D_JOBS_EN, DEC, 2, 'j', 0, 0xFFFFFF),
    NUM(0x32, U8, 1, 0, "VSC", "Open a folder with VSCode", D_VSC_EN, DEC, 2, 'v', 0, 1),
    NUM(0x31, U8, 1, 0, "NXT", "Screen after rewriting is completed", D_NXT_EN, DEC, 2, 'n', 0, 16),
    END,
};

extern const ORBSTG_tsElement ORBSTG_SLOT_SCREEN_BUILD[] = {
    NUM(0x33, U8, 1, 0, "JOBS", "ビルド時のmakeジョブ数", D_JOBS_JA, DEC, 2, 'j', 0, 0xFFFFFF),
    NUM(0x32, U8, 1, 0, "VSC", "codeでフォルダを開く(VSCode)", D_VSC_JA, DEC, 2, 'v', 0, 1),
    NUM(0x31, U8, 1, 0, "NXT", "書換完了後の画面", D_NXT_JA, DEC, 2, 'n', 0, 16),
    END,
};

// Slot 7's custom table holds only the terminator, so that slot adds no elements to the base ones.
extern const ORBSTG_tsElement ORBSTG_SLOT_SCREEN_INTRCT[] = {END};

// These two streams go into gen_SetList's rows: the _Baud one for slots 1 and 7, the other for
// slots 2 to 6.
extern const uint8_t au8CustomDefault_Unuse_Baud[] = {0x06, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00};
extern const uint8_t au8CustomDefault_Unuse[] = {0x08, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x06, 0x00};

#undef NUM
#undef END
#undef U8P

// Each row pairs an id and title with its screen, byte, string and event handlers; the 0xFF row
// with null pointers ends the table. App_Settings::setup passes this table or asFuncs_en according
// to g_lang. Row 3 uses the _none string and event handlers.
const _ORBINTRCT_sFuncs asFuncs[] = {
    {0, "設定メニュー", ORBINTCT_vSerUpdateScreen_defmenus, ORBINTCT_vProcessInputByte_defmenus,
     ORBINTCT_vProcessInputString_defmenus, ORBINTCT_u32ProcessMenuEvent_defmenus},
    {1, "BENCH設定", ORBINTCT_vSerUpdateScreen_settings, ORBINTCT_vProcessInputByte_settings,
     ORBINTCT_vProcessInputString_settings, ORBINTCT_u32ProcessMenuEvent_settings},
    {2, "ｾｰﾌﾞﾃﾞｰﾀ ﾕｰﾃｨﾘﾃｨ(ﾀﾞﾝﾌﾟ/消去)", ORBINTCT_vSerUpdateScreen_nvmutils,
     ORBINTCT_vProcessInputByte_nvmutils, ORBINTCT_vProcessInputString_nvmutils,
     ORBINTCT_u32ProcessMenuEvent_nvmutils},
    {3, "情報", ORBINTCT_vSerUpdateScreen_bench_info, ORBINTCT_vProcessInputByte_bench_info,
     ORBINTCT_vProcessInputString_none, ORBINTCT_u32ProcessMenuEvent_none},
    {0xFF, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Same ids and handlers as asFuncs, with English titles.
const _ORBINTRCT_sFuncs asFuncs_en[] = {
    {0, "Settings Menu", ORBINTCT_vSerUpdateScreen_defmenus, ORBINTCT_vProcessInputByte_defmenus,
     ORBINTCT_vProcessInputString_defmenus, ORBINTCT_u32ProcessMenuEvent_defmenus},
    {1, "BENCH Settings", ORBINTCT_vSerUpdateScreen_settings, ORBINTCT_vProcessInputByte_settings,
     ORBINTCT_vProcessInputString_settings, ORBINTCT_u32ProcessMenuEvent_settings},
    {2, "Save Data Utils(Dump/Erase)", ORBINTCT_vSerUpdateScreen_nvmutils,
     ORBINTCT_vProcessInputByte_nvmutils, ORBINTCT_vProcessInputString_nvmutils,
     ORBINTCT_u32ProcessMenuEvent_nvmutils},
    {3, "Info", ORBINTCT_vSerUpdateScreen_bench_info, ORBINTCT_vProcessInputByte_bench_info,
     ORBINTCT_vProcessInputString_none, ORBINTCT_u32ProcessMenuEvent_none},
    {0xFF, nullptr, nullptr, nullptr, nullptr, nullptr},
};

namespace ORB {

// Builds nine rows. Slot 0 has no stream. Slots 1 and 7 use the _Baud stream, slots 2 to 6 the
// other one. Slot 6 adds the build elements, slot 7 the empty interactive table, and row 8 ends
// the list. _owned_list owns the array, so _setlist stays valid until the next call frees and
// replaces it.
void MyOrbMenu::gen_SetList() {
    const bool en = g_lang == 1;
    const ORBSTG_tsElement* base = en ? ORBSTG_BENCH_BASE_en : ORBSTG_BENCH_BASE;
    const ORBSTG_tsElement* build = en ? ORBSTG_SLOT_SCREEN_BUILD_en : ORBSTG_SLOT_SCREEN_BUILD;
    auto list = std::make_unique<ORBSTG_tsSettingsListItem[]>(9);
    auto row = [&](int i, uint8_t slot, const ORBSTG_tsElement* c, const uint8_t* stream_b) {
        // Tables go in as {base, null, custom} and streams as {null, stream_b, null}, with kind 0
        // and a zero pair.
        list[i] = {0, slot, {0, 0}, {base, nullptr, c}, {nullptr, stream_b, nullptr}};
    };
    row(0, 0, nullptr, nullptr);
    row(1, 1, nullptr, au8CustomDefault_Unuse_Baud);
    for (uint8_t s = 2; s <= 5; ++s)
        row(s, s, nullptr, au8CustomDefault_Unuse);
    row(6, 6, build, au8CustomDefault_Unuse);
    row(7, 7, ORBSTG_SLOT_SCREEN_INTRCT, au8CustomDefault_Unuse_Baud);
    list[8] = {ORBSTG_KIND_END, 0, {0, 0}, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}};
    _owned_list = std::move(list);
    _setlist = _owned_list.get();
}

// Slots 0 to 7 match the rows gen_SetList builds, and any higher slot gives null. The English
// column is used only when g_lang is 1; every other value gets the Japanese name.
const char* MyOrbMenu::get_slot_name(uint8_t slot) {
    static const char* const names[8][2] = {
        {"共通設定", "Common"},
        {"ターミナル", "Terminal"},
        {"標準アプリ ビューア", "Std App Viewer"},
        {"グラフ表示 (加速度ﾘｱﾙﾀｲﾑ/ｾﾝｻｰ)", "Graph Viewer(Accl, Sensors)"},
        {"簡易モニタ (KIP/LUMO/Ravavaz)", "Simple monitor (KIP/LUMO/Ravavaz)"},
        {"コマンダー", "Commander"},
        {"アプリ書換", "Wrt Firmware"},
        {"インタラクティブモード", "Interactive settings mode"},
    };
    if (slot > 7) return nullptr;
    return names[slot][g_lang == 1 ? 1 : 0];
}

} // namespace ORB
