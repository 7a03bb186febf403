/*
 * Keeps q oldest first with the in-flight messages as its prefix q[0, flying), so sending,
 * acknowledging and resending all work from the front.
 */
#include "tools/record/outbox.h"

namespace ORBREC {

void Outbox::push(std::string topic, std::string payload) {
    // When full the oldest message goes even if it is in flight, shrinking flying; its later
    // acknowledgement then matches nothing.
    if (q.size() >= cap) {
        if (flying > 0) --flying;
        q.pop_front();
        ++dropped;
    }
    q.push_back(Msg{std::move(topic), std::move(payload), -1});
}

Outbox::Msg* Outbox::next_to_send() {
    if (flying >= q.size() || flying >= window) return nullptr;
    return &q[flying];
}

void Outbox::sent(Msg& m, int mid) {
    m.mid = mid;
    ++flying;
}

void Outbox::acked(int mid) {
    for (size_t i = 0; i < flying; ++i) {
        if (q[i].mid != mid) continue;
        q.erase(q.begin() + std::ptrdiff_t(i));
        --flying;
        ++published;
        return;
    }
}

void Outbox::connection_lost() {
    for (size_t i = 0; i < flying; ++i)
        q[i].mid = -1;
    flying = 0;
}

} // namespace ORBREC
