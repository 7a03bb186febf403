// From a decoded packet to the record the sensor database stores (pure; no database).
//
// Recorded: the standard application's status (pkt_type 257), the digital-port application
// (259), and sensor-board packets of kinds 1-3 with the no-data-information flag set and of
// kinds 5 and 6 with it clear. Everything else, and any packet whose parse failed, is not.
//
// Digital-port application: value = port state bitmap, val_dio = port state bitmap,
// val_aux = interrupt bitmap (the ports that caused the message), as the standard
// application keeps its input state and changed inputs; the port mask is not stored.
//
// A reading the packet did not carry stays NULL. The `value` column may not be NULL, so a
// packet without its main reading (no magnet state, temperature or acceleration sample) is
// not recorded rather than rejected by the database.
#pragma once
#include "graph/wsnsdb.h"
#include "protocol/fmt.h"

namespace WSnsPacket {

// Fills `rec` (from a fresh record; ts is left to the store) and tells whether to record it.
bool to_record(const ORBFMT::OrbPacket& pkt, WSnsDb::SENSOR_DATA& rec);

} // namespace WSnsPacket
