// Messages waiting for the broker's acknowledgement (MQTT QoS 1), bounded: while the broker
// cannot be reached the newest `capacity` messages wait, older ones are dropped and counted.
// Messages go out in order; those handed to the client and not yet acknowledged are the
// oldest ones, at the front. After a lost connection they are sent again (at least once).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace ORBREC {

class Outbox {
  public:
    struct Msg {
        std::string topic, payload;
        int mid = -1; // the client's message id while in flight
    };

    explicit Outbox(size_t capacity, size_t max_in_flight = 64)
        : cap(capacity ? capacity : 1), window(max_in_flight) {}

    void push(std::string topic, std::string payload);
    // The next message to hand to the client, or null (none waiting, or the window is full).
    Msg* next_to_send();
    void sent(Msg& m, int mid);
    void acked(int mid);
    void connection_lost();

    size_t size() const { return q.size(); }
    size_t in_flight() const { return flying; }
    uint64_t published = 0, dropped = 0;

  private:
    size_t cap, window;
    std::deque<Msg> q;
    size_t flying = 0; // q[0, flying) are in flight
};

} // namespace ORBREC
