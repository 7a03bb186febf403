// orbbench-record against the simulator on a pseudo-terminal and a real mosquitto broker on
// loopback: everything it decodes reaches a persistent subscriber, also across a broker
// restart, and sensor messages land in the database.
#include "protocol/fmt.h"
#include "protocol/sercmd_ascii.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"
#include "tools/record/message_json.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

using namespace orbtest;
using nlohmann::json;

namespace {

// Directory of the built tools, set at compile time.
const std::string BIN = ORB_BIN_DIR;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Binding to port 0 on loopback lets the kernel choose a free port. The socket is then closed and
// only its number is kept for the broker.
int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// Declared early because sent_keys uses it before its definition.
std::vector<std::string> lines_of(const std::string& text);

// Line n (0-based) of a file once that line is complete.
std::string nth_line(const std::string& path, int n, int timeout_ms) {
    // Polls every 20 ms. A line is returned only once its newline is written, so a half-written
    // line is never taken. On timeout it returns an empty string, which callers assert against.
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        const std::string t = read_text(path);
        size_t start = 0;
        for (int i = 0;; ++i) {
            const size_t nl = t.find('\n', start);
            if (nl == std::string::npos) break;
            if (i == n) return t.substr(start, nl - start);
            start = nl + 1;
        }
        sleep_ms(20);
    }
    return {};
}
std::string first_line(const std::string& path, int timeout_ms) { return nth_line(path, 0, timeout_ms); }

// One command to the simulator's control channel.
void control(const std::string& path, const std::string& cmd) { std::ofstream(path) << cmd << "\n"; }

// "kind sid seq" of a message, the same for what the simulator sent and what was published.
std::string key_of(const json& j) {
    // Missing fields default to sid 0 and seq -1, so every message still gets a key and published
    // and sent messages compare alike.
    return j.value("kind", std::string()) + " " + std::to_string(j.value("sid", 0u)) + " " +
           std::to_string(j.value("pkt_seq", -1));
}

// Keys of the frames the simulator logged as sent ("<ms> <kind> sid=… lid=… seq=… :FRAME").
std::multiset<std::string> sent_keys(const std::string& tx_log, size_t skip) {
    std::multiset<std::string> keys;
    const auto all = lines_of(read_text(tx_log));
    // The first `skip` lines are frames sent before the recorder was listening, so they are left
    // out.
    for (size_t i = skip; i < all.size(); ++i) {
        const std::string& l = all[i];
        const auto colon = l.find(':');
        if (colon == std::string::npos) continue;
        ORBSERCMD::AsciiParser p(512);
        bool complete = false;
        // The frame runs from the colon onward, and CRLF is appended so the parser sees a complete
        // line. Once complete, the result stays true.
        for (char c : l.substr(colon) + "\r\n")
            complete = complete || p(uint8_t(c)) == ORBSERCMD::E_ORBSERCMD_COMPLETE;
        if (!complete) continue;
        auto pkt = ORBFMT::newOrbPacket(p.get_buf());
        // Builds keys with the recorder's own message_json, so they are shaped exactly like the
        // published payloads. Invalid frames are dropped.
        if (pkt && pkt->is_valid()) keys.insert(key_of(ORBREC::message_json(*pkt, {})));
    }
    return keys;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

// The broker persists its state with autosave every second, so messages it queued for the
// persistent subscriber outlast a stop and start.
class Broker {
  public:
    Broker(const TempDir& dir, int port)
        : conf((dir.path() / "mosquitto.conf").string()), log(dir.str() + "/broker.log") {
        std::ofstream(conf) << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence true\n"
                            << "persistence_location " << dir.str() << "/\nautosave_interval 1\n";
    }
    void start() {
        proc = std::make_unique<Child>(std::vector<std::string>{"mosquitto", "-c", conf},
                                       std::vector<std::string>{}, log, log);
        // Gives the broker time to listen before clients connect.
        sleep_ms(300);
    }
    void stop() {
        proc->signal(SIGTERM);
        proc->wait(3000);
        proc.reset();
    }
    std::string conf, log;
    std::unique_ptr<Child> proc;
};

} // namespace

TEST(RecordE2E, PublishesEveryDecodedMessageAcrossABrokerRestartAndStoresSensorRows) {
    if (system("command -v mosquitto >/dev/null && command -v mosquitto_sub >/dev/null") != 0)
        GTEST_SKIP() << "mosquitto is not installed";
    TempDir dir;
    const int port = free_port();
    Broker broker(dir, port);
    broker.start();
    ASSERT_TRUE(broker.proc->running()) << read_text(broker.log);

    const std::string sub_out = dir.str() + "/sub.txt";
    // Uses QoS 1, a kept session (-c) and a fixed client id, so the broker queues messages for
    // this subscriber while it is offline. With -v each line is the topic, a space, then the
    // payload.
    Child sub({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-q", "1", "-c", "-i",
               "orbtest-sub", "-t", "orbtest/#", "-v"},
              {}, sub_out, dir.str() + "/sub.err");
    sleep_ms(300);

    const std::string tx_log = dir.str() + "/tx.log";
    Child sim({BIN + "/tools/modsim/orbbench-modsim", "--print-pty", "--control", "--messages",
               "std,dio,mag,amb,mot,kip,lumo,tag", "--interval", "100", "--tx-log", tx_log},
              {}, dir.str() + "/sim.out", dir.str() + "/sim.err");
    // The simulator prints the pseudo-terminal path first and the control channel path second.
    const std::string pty = first_line(dir.str() + "/sim.out", 3000);
    const std::string ctl = nth_line(dir.str() + "/sim.out", 1, 3000);
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
    ASSERT_FALSE(ctl.empty());
    control(ctl, "pause"); // nothing is sent before the recorder listens
    sleep_ms(200);
    // Frames already logged at this point are skipped later when comparing against what was
    // published.
    const size_t before = lines_of(read_text(tx_log)).size(); // sent while nobody listened

    const std::string db = dir.str() + "/rec.sqlite", json_out = dir.str() + "/rec.json",
                      rec_err = dir.str() + "/rec.err";
    Child rec({BIN + "/tools/record/orbbench-record", "-d", pty, "--db", db, "--json", "--mqtt",
               "127.0.0.1:" + std::to_string(port), "--topic", "orbtest", "--client-id", "orbtest-rec"},
              {}, json_out, rec_err);
    sleep_ms(500);
    control(ctl, "resume");
    // Two seconds of traffic, then five seconds with the broker down, so the recorder must queue
    // and deliver once the broker is back.
    sleep_ms(2000);
    broker.stop();
    sleep_ms(5000); // messages wait in the recorder's queue
    broker.start();
    sleep_ms(3000);
    control(ctl, "pause");
    sleep_ms(500);
    rec.signal(SIGTERM);
    // The recorder must exit 0 on SIGTERM even after the outage.
    EXPECT_EQ(rec.wait(5000), 0) << read_text(rec_err);
    sim.signal(SIGTERM);
    sim.wait(3000);
    // Lets the subscriber receive the last publications before it is stopped.
    sleep_ms(500);
    sub.signal(SIGTERM);
    sub.wait(2000);

    const auto decoded = lines_of(read_text(json_out));
    ASSERT_GT(decoded.size(), 50u);
    std::map<std::string, int> seen; // payload -> times received by the subscriber
    for (const auto& l : lines_of(read_text(sub_out))) {
        const auto sp = l.find(' ');
        ASSERT_NE(sp, std::string::npos) << l;
        // Everything after the first space is the payload. It counts as received only if it is
        // byte-identical to what the recorder decoded.
        ++seen[l.substr(sp + 1)];
    }
    int missing = 0, stored = 0;
    for (const auto& d : decoded) {
        if (!seen.count(d)) ++missing;
        // Counts decoded messages marked as stored in the database, for the row-count check below.
        stored += json::parse(d).value("stored", false);
    }
    EXPECT_EQ(missing, 0) << "of " << decoded.size() << "\n" << read_text(rec_err);
    // Against the simulator's own record of what it sent, keyed by kind, node and sequence.
    std::multiset<std::string> published;
    // Keys come from distinct payloads only, so repeat deliveries count once.
    for (const auto& [payload, n] : seen)
        published.insert(key_of(json::parse(payload)));
    const auto sent = sent_keys(tx_log, before);
    ASSERT_GT(sent.size(), 50u);
    int lost = 0;
    // A frame the simulator sent with no matching published key counts as lost.
    for (const auto& k : sent)
        lost += published.count(k) == 0;
    EXPECT_EQ(lost, 0) << "of " << sent.size() << " sent";

    const std::string err = read_text(rec_err);
    // The recorder's closing summary in its error output must match the counts seen here.
    EXPECT_NE(err.find("received " + std::to_string(decoded.size()) + ", stored " + std::to_string(stored)),
              std::string::npos)
        << err;
    SQLite::Database check(db);
    EXPECT_EQ(check.execAndGet("PRAGMA integrity_check").getString(), "ok");
    // The database must hold exactly one row per message reported as stored.
    EXPECT_EQ(check.execAndGet("SELECT count(*) FROM sensor_data").getInt(), stored);
}

TEST(RecordE2E, RefusesABusyPortAndNamesOutsideDev) {
    TempDir dir;
    Child sim({BIN + "/tools/modsim/orbbench-modsim", "--print-pty", "--messages", "none"}, {},
              dir.str() + "/sim.out", dir.str() + "/sim.err");
    const std::string pty = first_line(dir.str() + "/sim.out", 3000);
    ASSERT_FALSE(pty.empty());
    Child first({BIN + "/tools/record/orbbench-record", "-d", pty, "--no-db"}, {}, dir.str() + "/a.out",
                dir.str() + "/a.err");
    sleep_ms(500);
    Child second({BIN + "/tools/record/orbbench-record", "-d", pty, "--no-db"}, {}, dir.str() + "/b.out",
                 dir.str() + "/b.err");
    // A second recorder on a port already held exits with status 3 and reports "port busy".
    EXPECT_EQ(second.wait(3000), 3);
    EXPECT_NE(read_text(dir.str() + "/b.err").find("port busy"), std::string::npos);
    first.signal(SIGINT);
    EXPECT_EQ(first.wait(3000), 0);
    Child outside({BIN + "/tools/record/orbbench-record", "-d", "../etc/passwd", "--no-db"}, {},
                  dir.str() + "/c.out", dir.str() + "/c.err");
    // A device name outside /dev gives exit status 1.
    EXPECT_EQ(outside.wait(3000), 1);
}

TEST(RecordE2E, OpensTheSamePortAgainWhenItComesBack) {
    TempDir dir;
    // With --link auto the simulator publishes a /dev/orbbench-sim- link, which unplug and plug on
    // the control channel remove and restore.
    Child sim({BIN + "/tools/modsim/orbbench-modsim", "--print-pty", "--control", "--link", "auto",
               "--messages", "std", "--interval", "100"},
              {}, dir.str() + "/sim.out", dir.str() + "/sim.err");
    const std::string link = first_line(dir.str() + "/sim.out", 3000);
    const std::string ctl = nth_line(dir.str() + "/sim.out", 1, 3000);
    ASSERT_EQ(link.rfind("/dev/orbbench-sim-", 0), 0u) << link << read_text(dir.str() + "/sim.err");
    const std::string json_out = dir.str() + "/rec.json", err = dir.str() + "/rec.err";
    Child rec({BIN + "/tools/record/orbbench-record", "-d", link, "--no-db", "--json"}, {}, json_out, err);
    sleep_ms(1000);
    control(ctl, "unplug");
    sleep_ms(1500);
    // Lines decoded up to the replug, used as the baseline for proving messages flow again
    // afterwards.
    const size_t while_away = lines_of(read_text(json_out)).size();
    control(ctl, "plug");
    sleep_ms(2000);
    rec.signal(SIGTERM);
    EXPECT_EQ(rec.wait(3000), 0);
    const std::string e = read_text(err);
    EXPECT_NE(e.find("lost, waiting"), std::string::npos) << e;
    EXPECT_NE(e.find("is back"), std::string::npos) << e;
    EXPECT_GT(lines_of(read_text(json_out)).size(), while_away + 5); // messages flow again
}
