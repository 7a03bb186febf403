// Stand-in for a screen that is not built yet: any key returns to the root menu.
#pragma once
#include "core/appdefs.h"

namespace ORB {

class App_Placeholder : public APP_DEF {
public:
    App_Placeholder(int id, int option) : _option(option) { app_id = id; }
    void setup() override;
    void loop() override;
    int option() const { return _option; }

private:
    int _option;
};

} // namespace ORB
