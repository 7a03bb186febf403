/*
 * Loads a node's records from the sensor database into the graph's bins and steps between days
 * that hold data. Day boundaries are local midnights from local_midnight, and local_date turns a
 * record time back into a local year, month and day. The day buttons query the nearest record time
 * before or after the current day, then snap the date to that record's day.
 */
#include "graph/wsns_load.h"

#include <ctime>

namespace WSnsView {

Date local_date(int64_t ts) {
    time_t t = time_t(ts);
    struct tm lt {};
    localtime_r(&t, &lt);
    return {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday};
}

int load_day(WSnsDb& db, Bins& b, uint32_t sid, Date d) {
    int64_t start = local_midnight(d.year, d.month, d.day);
    // The last second is one less than the earlier of the next local midnight and start + DAY, so
    // a longer local day is cut at DAY seconds.
    int64_t last = std::min<int64_t>(local_midnight(d.year, d.month, d.day + 1), start + DAY) - 1;
    b.load_day_begin(start);
    int rows = 0;
    db.query_sensor_data(
        sid, start, last,
        [&](const SD& r) {
            // Only rows that raw_put accepts are counted.
            if (b.raw_put(r)) ++rows;
        },
        0);
    b.preudo_reload();
    return rows;
}

int load_preview(WSnsDb& db, Bins& b, uint32_t sid, Date& d, int64_t now) {
    // A year of 0 means no date is chosen, so the moment is now.
    int64_t moment = d.year ? local_midnight(d.year, d.month, d.day) : now;
    std::optional<int64_t> newest;
    // If the node's newest record is older than the moment, the preview moves to that record's
    // day; otherwise a missing date becomes today.
    if (db.query_latest_ts(sid, newest) && *newest < moment) {
        d = local_date(*newest);
        moment = local_midnight(d.year, d.month, d.day);
    } else if (!d.year) {
        d = local_date(now);
        moment = local_midnight(d.year, d.month, d.day);
    }
    int64_t last = local_midnight(d.year, d.month, d.day + 1) - 1;
    b.set_level(1);
    b.set_start_epoch_and_duration(moment, DAY, COLS);
    int rows = 0;
    db.query_sensor_data(
        sid, moment, last,
        [&](const SD& r) {
            b.add_entry(r);
            ++rows;
        },
        2);
    b.finalize_entry();
    return rows;
}

bool prev_data_day(WSnsDb& db, uint32_t sid, Date& d) {
    std::optional<int64_t> ts;
    // Searches only up to the second before this date's midnight, so the newest record found lies
    // on an earlier day; on false the date is left as it was.
    if (!db.query_newest_ts_until(sid, local_midnight(d.year, d.month, d.day) - 1, ts)) return false;
    d = local_date(*ts);
    return true;
}

bool next_data_day(WSnsDb& db, uint32_t sid, Date& d) {
    std::optional<int64_t> ts;
    // Searches from the next day's midnight, so the current day's own records are skipped.
    if (!db.query_oldest_ts_from(sid, local_midnight(d.year, d.month, d.day + 1), ts)) return false;
    d = local_date(*ts);
    return true;
}

bool latest_data_day(WSnsDb& db, uint32_t sid, Date& d) {
    std::optional<int64_t> lo, hi;
    // Also fails when the query succeeds but yields no newest time.
    if (!db.query_oldest_and_newest(sid, lo, hi) || !hi) return false;
    d = local_date(*hi);
    return true;
}

void load_node_list(WSnsDb& db, NodeList& list) {
    // Descriptions are attached after the list is filled from sensor rows, and sorting comes last.
    db.query_sorted_sensor_list_newer_first([&](const SD& d) { list.update(d); });
    db.query_node_descs([&](uint32_t sid, const std::wstring& desc) { list.set_desc(sid, desc); });
    list.sort();
}

} // namespace WSnsView
