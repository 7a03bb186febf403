// The recorder's data path, without a port or a broker: received bytes are framed, decoded,
// stored in the sensor database (same store and commit cadence as the bench's database
// screen), written as one JSON line each and handed to a publisher.
#pragma once
#include "graph/wsnsdb.h"
#include "protocol/sercmd_ascii.h"

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>

namespace ORBREC {

class IPublisher {
  public:
    virtual ~IPublisher() = default;
    // Takes the message over; it goes out when it can.
    virtual void publish(const std::string& topic, const std::string& payload) = 0;
};

struct Counts {
    uint64_t received = 0;  // frames with a good checksum
    uint64_t stored = 0;    // rows written to the database
    uint64_t malformed = 0; // bad frames, and good frames no decoder understands
};

class Recorder {
  public:
    struct Sinks {
        WSnsDb* db = nullptr;
        std::ostream* json = nullptr;
        IPublisher* mqtt = nullptr;
        std::string topic_prefix = "orbbench";
    };
    explicit Recorder(Sinks s) : sinks(std::move(s)) {}

    void feed(const uint8_t* bytes, size_t n, const struct timespec& rx);
    // Commits every ten seconds; ms counts from the start of recording.
    void tick(uint32_t ms);
    // Commits what is open (on exit).
    void finish();

    const Counts& counts() const { return _counts; }

    // "<prefix>/<sid as 8 hex digits>/<kind>".
    static std::string topic(const std::string& prefix, uint32_t sid, const char* kind);

  private:
    void frame_done(const struct timespec& rx);

    Sinks sinks;
    ORBSERCMD::AsciiParser parser{512};
    WSnsCommitCadence cadence;
    Counts _counts;
};

} // namespace ORBREC
