/*
 * Hands out the driver ORBFT calls go through: an installed one if set, else the libftdi1 backend.
 */
#include "serial/ftdi_api.h"

#include <atomic>

namespace ORBFT {

Driver& libftdi_driver(); // ftdi_libftdi.cpp

namespace {
std::atomic<Driver*> s_driver{nullptr};
}

Driver& driver() {
    Driver* d = s_driver.load();
    return d ? *d : libftdi_driver();
}

void set_driver(Driver* d) { s_driver.store(d); }

} // namespace ORBFT
