/*
 * Publishes messages to an MQTT broker through libmosquitto with a bounded outbox: publish()
 * queues a message and pump() sends waiting ones with QoS 1 while connected. service() is driven
 * from the caller's poll loop using socket() and want_write(); it starts or retries the connection
 * with a growing pause, runs one non-blocking network step, pumps and reports drops. The library's
 * callbacks update the connection flags and pass acknowledgements and lost links to the outbox.
 * start() must succeed before service() does anything.
 */
#include "tools/record/mqtt_client.h"

#include <mosquitto.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace ORBREC {

// "[::1]:1884" gives host "::1" and port 1884; an unbracketed text with several colons, such as
// "::1", is taken whole as the host. "h:0", "h:x" and "[::1]x" fail; port is left as it was when
// none is given.
bool parse_host_port(const std::string& s, std::string& host, int& port) {
    std::string h = s, p;
    if (!s.empty() && s[0] == '[') {
        const size_t close = s.find(']');
        if (close == std::string::npos) return false;
        h = s.substr(1, close - 1);
        if (close + 1 < s.size()) {
            if (s[close + 1] != ':') return false;
            p = s.substr(close + 2);
        }
    } else if (const size_t colon = s.rfind(':'); colon != std::string::npos && s.find(':') == colon) {
        h = s.substr(0, colon);
        p = s.substr(colon + 1);
    }
    if (h.empty()) return false;
    if (!p.empty()) {
        char* end = nullptr;
        const long v = std::strtol(p.c_str(), &end, 10);
        if (*end || v < 1 || v > 65535) return false;
        port = int(v);
    }
    host = h;
    return true;
}

// The library is initialised once per process, however many clients are made, and cleaned up at
// exit.
MqttClient::MqttClient(MqttOptions o, std::ostream& e) : opt(std::move(o)), err(e), box(opt.queue) {
    static std::once_flag init;
    std::call_once(init, [] {
        mosquitto_lib_init();
        std::atexit([] { mosquitto_lib_cleanup(); });
    });
}

MqttClient::~MqttClient() {
    if (m) {
        mosquitto_disconnect(m);
        mosquitto_destroy(m);
    }
}

bool MqttClient::start() {
    // A clean session, with this object as user data so the static callbacks can find it.
    m = mosquitto_new(opt.client_id.empty() ? nullptr : opt.client_id.c_str(), true, this);
    if (!m) {
        err << "orbbench-record: MQTT client could not be created\n";
        return false;
    }
    mosquitto_connect_callback_set(m, on_connect);
    mosquitto_disconnect_callback_set(m, on_disconnect);
    mosquitto_publish_callback_set(m, on_publish);
    if (!opt.auth_file.empty()) {
        std::ifstream f(opt.auth_file);
        std::string user, pass;
        if (!f || !std::getline(f, user)) {
            err << "orbbench-record: cannot read the credentials file " << opt.auth_file << "\n";
            return false;
        }
        // A missing or empty second line means no password is passed.
        std::getline(f, pass);
        if (mosquitto_username_pw_set(m, user.c_str(), pass.empty() ? nullptr : pass.c_str()) !=
            MOSQ_ERR_SUCCESS) {
            err << "orbbench-record: credentials refused by the MQTT library\n";
            return false;
        }
    }
    if (!opt.cafile.empty()) {
        const int rc = mosquitto_tls_set(m, opt.cafile.c_str(), nullptr,
                                         opt.certfile.empty() ? nullptr : opt.certfile.c_str(),
                                         opt.keyfile.empty() ? nullptr : opt.keyfile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            err << "orbbench-record: TLS set-up failed: " << mosquitto_strerror(rc) << "\n";
            return false;
        }
    }
    return true;
}

void MqttClient::on_connect(struct mosquitto*, void* self, int rc) {
    auto* c = static_cast<MqttClient*>(self);
    c->connecting = false;
    if (rc != 0) {
        c->err << "orbbench-record: MQTT broker refused the connection: " << mosquitto_connack_string(rc)
               << "\n";
        return;
    }
    c->is_connected = true;
    // A successful connection resets the retry pause to 500 ms.
    c->pause_ms = 500;
}

void MqttClient::on_disconnect(struct mosquitto*, void* self, int) {
    auto* c = static_cast<MqttClient*>(self);
    c->is_connected = false;
    c->connecting = false;
    c->box.connection_lost();
}

void MqttClient::on_publish(struct mosquitto*, void* self, int mid) {
    // The next messages go out from service(): published inside a callback, the library
    // would only queue them until its next write turn.
    static_cast<MqttClient*>(self)->box.acked(mid);
}

void MqttClient::publish(const std::string& topic, const std::string& payload) {
    box.push(topic, payload);
    pump();
}

void MqttClient::pump() {
    if (!is_connected) return;
    while (Outbox::Msg* msg = box.next_to_send()) {
        int mid = 0;
        const int rc = mosquitto_publish(m, &mid, msg->topic.c_str(), int(msg->payload.size()),
                                         msg->payload.data(), 1, false);
        if (rc != MOSQ_ERR_SUCCESS) return; // left waiting; sent after the next (re)connect
        box.sent(*msg, mid);
    }
}

void MqttClient::service(uint64_t now_ms) {
    if (!m) return;
    // Each attempt doubles the pause up to 30000 ms: 500, 1000, 2000 … 16000, then 30000.
    if (!is_connected && !connecting && now_ms >= next_try) {
        // The first successful call stores host and port; later attempts reuse them.
        const int rc = addressed ? mosquitto_reconnect_async(m)
                                 : mosquitto_connect_async(m, opt.host.c_str(), opt.port, 30);
        // A failed attempt leaves connecting false, so the next try waits until next_try.
        connecting = rc == MOSQ_ERR_SUCCESS;
        addressed = addressed || connecting;
        next_try = now_ms + pause_ms;
        pause_ms = pause_ms * 2 > 30000 ? 30000 : pause_ms * 2;
    }
    if (is_connected || connecting) {
        // Timeout 0 makes the step non-blocking, and at most one packet is handled per call.
        const int rc = mosquitto_loop(m, 0, 1);
        // MOSQ_ERR_NO_CONN is not treated as a lost link; any other error clears both flags so the
        // next service() retries.
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
            if (is_connected) box.connection_lost();
            is_connected = connecting = false;
        }
    }
    pump();
    report_drops(now_ms);
}

void MqttClient::report_drops(uint64_t now_ms) {
    // Reports only new drops, and at most once every 10 s.
    if (box.dropped == drops_reported || now_ms - last_drop_report < 10000) return;
    err << "orbbench-record: MQTT broker unreachable, queue full: " << (box.dropped - drops_reported)
        << " messages dropped (" << box.dropped << " in all)\n";
    drops_reported = box.dropped;
    last_drop_report = now_ms;
}

int MqttClient::socket() const { return m ? mosquitto_socket(m) : -1; }
bool MqttClient::want_write() const { return m && mosquitto_want_write(m); }

} // namespace ORBREC
