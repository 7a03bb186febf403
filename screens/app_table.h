// The top-level screen table: which screen each id builds, and its menu texts.
#pragma once
#include "core/appdefs.h"

namespace ORB {

int s_change_app(APP_MGR& mgr, int next, int current, int option);
// TITLE_LONG (title = true) or LAUNCH_MSG of the screen; empty for ids without a screen.
const wchar_t* query_app_launch_message(int id, bool title);

} // namespace ORB
