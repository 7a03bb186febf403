// One decoded message as a JSON object: the fields the sensor database would store, named
// like its columns, plus the packet kind and the reception time. Messages the database does
// not keep (bridge, sensor tag, boards in another form) carry their decoders' own fields.
#pragma once
#include "graph/wsnsdb.h"
#include "protocol/fmt.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <string>

namespace ORBREC {

// "std", "dio", "bridge", "opus", "tag", "mag", "amb", "mot", "kip", "lumo", "pod".
const char* kind_name(const ORBFMT::OrbPacket& pkt);

// Local time with milliseconds and the zone offset, e.g. "2024-01-31T13:05:09.250+01:00".
std::string iso8601(const struct timespec& t);

// The object for a valid packet received at `rx`.
nlohmann::json message_json(const ORBFMT::OrbPacket& pkt, const struct timespec& rx);
// The same with the database record already made from it (null: the database keeps none).
nlohmann::json message_json(const ORBFMT::OrbPacket& pkt, const struct timespec& rx,
                            const WSnsDb::SENSOR_DATA* record);

} // namespace ORBREC
