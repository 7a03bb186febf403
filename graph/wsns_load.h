// Loading a node's data into the graph: the day view, the day preview and the day buttons.
#pragma once
#include "graph/wsns_view.h"
#include "graph/wsnsdb.h"

#include <cstdint>

namespace WSnsView {

struct Date {
    int year = 0, month = 0, day = 0;
    bool operator==(const Date&) const = default;
};
Date local_date(int64_t ts);

// The day from its local midnight into the per-second buffer (86 400 s from midnight: the last
// hour of a 25-hour day is left out), then binned at the current level. Rows read.
int load_day(WSnsDb& db, Bins& b, uint32_t sid, Date date);
// A random sample of at most 512 rows of the date (today when year is 0, from `now`); when
// the node's newest record is older, its day instead, written back to `date`. Rows read.
int load_preview(WSnsDb& db, Bins& b, uint32_t sid, Date& date, int64_t now);
// The previous/next day holding data, or the newest one; false leaves the date unchanged.
bool prev_data_day(WSnsDb& db, uint32_t sid, Date& date);
bool next_data_day(WSnsDb& db, uint32_t sid, Date& date);
bool latest_data_day(WSnsDb& db, uint32_t sid, Date& date);
// Every node's latest message and its name, newest first, then in the list's sort order.
void load_node_list(WSnsDb& db, NodeList& list);

} // namespace WSnsView
