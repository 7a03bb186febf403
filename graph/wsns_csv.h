// CSV export of one node's local calendar day from the sensor database.
#pragma once
#include "graph/wsnsdb.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace WSnsCsv {

// "WSns_8201ABCD_2024-01-31": the log file's prefix (extension "csv", no time stamp).
std::string file_prefix(uint32_t sid, int year, int month, int day);

// Writes the header and the day's rows, one flushed line each. A database exception or a
// failed stream stops the writing: false, the reason in *error, the lines so far kept.
bool write_day(WSnsDb& db, uint32_t sid, int year, int month, int day, std::ostream& os,
               std::string* error = nullptr);

// The whole export: the file in the log folder, then the desktop opener. On failure a line
// end and "SCR_WSNS_DB::export_sensor_data_day(): <reason>" go to `err`, and the file
// (when it was created) stays but is not opened. `opener` replaces the waiting desktop opener
// (a screen passes one that does not hold up its pass).
bool export_day(WSnsDb* db, uint32_t sid, int year, int month, int day, std::ostream& err,
                std::string* full_path = nullptr,
                const std::function<void(const std::string&)>& opener = nullptr);

} // namespace WSnsCsv
