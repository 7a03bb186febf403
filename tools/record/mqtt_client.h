// Publishing through libmosquitto at QoS 1 from the caller's thread (no client thread): the
// caller runs service() from its loop. Messages wait in a bounded Outbox while the broker is
// away; the client reconnects with a growing pause (0.5 s doubling to 30 s).
#pragma once
#include "tools/record/outbox.h"
#include "tools/record/recorder.h"

#include <cstdint>
#include <ostream>
#include <string>

struct mosquitto;

namespace ORBREC {

struct MqttOptions {
    std::string host = "localhost";
    int port = 1883;
    std::string client_id;
    std::string auth_file; // "user" on the first line, "password" on the second
    std::string cafile;    // TLS when set
    std::string certfile, keyfile;
    size_t queue = 10000;
};

// "HOST[:PORT]" (a bracketed IPv6 address may carry a port too); false when malformed.
bool parse_host_port(const std::string& s, std::string& host, int& port);

class MqttClient final : public IPublisher {
  public:
    MqttClient(MqttOptions o, std::ostream& err);
    ~MqttClient() override;

    // Sets up the client and starts connecting; false (reason on err) when the options are
    // unusable (unreadable credentials or certificate files).
    bool start();
    void publish(const std::string& topic, const std::string& payload) override;
    // Network work; returns at once. now_ms: a monotonic time for the reconnect pause.
    void service(uint64_t now_ms);
    // The socket to wait on (-1 while there is none) and whether it wants to write.
    int socket() const;
    bool want_write() const;

    bool connected() const { return is_connected; }
    size_t waiting() const { return box.size(); }
    uint64_t published() const { return box.published; }
    uint64_t dropped() const { return box.dropped; }

  private:
    static void on_connect(struct mosquitto*, void* self, int rc);
    static void on_disconnect(struct mosquitto*, void* self, int rc);
    static void on_publish(struct mosquitto*, void* self, int mid);
    void pump();
    void report_drops(uint64_t now_ms);

    MqttOptions opt;
    std::ostream& err;
    struct mosquitto* m = nullptr;
    Outbox box;
    bool is_connected = false, connecting = false, addressed = false;
    uint64_t next_try = 0, pause_ms = 500;
    uint64_t drops_reported = 0, last_drop_report = 0;
};

} // namespace ORBREC
