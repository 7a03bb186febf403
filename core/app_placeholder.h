// Stand-in for a screen that is not built yet: a title line and the typed text below it;
// ESC or button A returns to the root menu.
#pragma once
#include "core/appdefs.h"

#include <memory>

namespace ORBARD {
class ORBTerm_M5_Console;
}

namespace ORB {

class App_Placeholder : public APP_DEF {
  public:
    App_Placeholder(int id, int option);
    ~App_Placeholder() override;
    void setup() override;
    void loop() override;
    int option() const { return _option; }

  private:
    int _option;
    std::unique_ptr<ORBARD::ORBTerm_M5_Console> _title;
};

} // namespace ORB
