#include "term/m5stack.h"

namespace ORBARD {

M5Stack M5;

} // namespace ORBARD
