#include "core/appdefs.h"

namespace ORB {
int g_lang = 0;
APP_MGR the_app;
} // namespace ORB
