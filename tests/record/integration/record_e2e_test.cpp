// orbbench-record against the simulator on a pseudo-terminal and a real mosquitto broker on
// loopback: everything it decodes reaches a persistent subscriber, also across a broker
// restart, and sensor messages land in the database.
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

using namespace orbtest;
using nlohmann::json;

namespace {

const std::string BIN = ORB_BIN_DIR;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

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

// The first line of a file once it is complete.
std::string first_line(const std::string& path, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        std::string t = read_text(path);
        if (auto nl = t.find('\n'); nl != std::string::npos) return t.substr(0, nl);
        sleep_ms(20);
    }
    return {};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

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
    Child sub({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-q", "1", "-c", "-i",
               "orbtest-sub", "-t", "orbtest/#", "-v"},
              {}, sub_out, dir.str() + "/sub.err");
    sleep_ms(300);

    Child sim({BIN + "/tools/modsim/orbbench-modsim", "--print-pty", "--messages", "std,dio,mag,amb,lumo,kip",
               "--interval", "100"},
              {}, dir.str() + "/sim.out", dir.str() + "/sim.err");
    const std::string pty = first_line(dir.str() + "/sim.out", 3000);
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;

    const std::string db = dir.str() + "/rec.sqlite", json_out = dir.str() + "/rec.json",
                      rec_err = dir.str() + "/rec.err";
    Child rec({BIN + "/tools/record/orbbench-record", "-d", pty, "--db", db, "--json", "--mqtt",
               "127.0.0.1:" + std::to_string(port), "--topic", "orbtest", "--client-id", "orbtest-rec"},
              {}, json_out, rec_err);
    sleep_ms(2000);
    broker.stop();
    sleep_ms(5000); // messages wait in the recorder's queue
    broker.start();
    sleep_ms(3000);
    rec.signal(SIGTERM);
    EXPECT_EQ(rec.wait(5000), 0) << read_text(rec_err);
    sim.signal(SIGTERM);
    sim.wait(3000);
    sleep_ms(500);
    sub.signal(SIGTERM);
    sub.wait(2000);

    const auto decoded = lines(read_text(json_out));
    ASSERT_GT(decoded.size(), 50u);
    std::map<std::string, int> seen; // payload -> times received by the subscriber
    for (const auto& l : lines(read_text(sub_out))) {
        const auto sp = l.find(' ');
        ASSERT_NE(sp, std::string::npos) << l;
        ++seen[l.substr(sp + 1)];
    }
    int missing = 0, stored = 0;
    for (const auto& d : decoded) {
        if (!seen.count(d)) ++missing;
        stored += json::parse(d).value("stored", false);
    }
    EXPECT_EQ(missing, 0) << "of " << decoded.size() << "\n" << read_text(rec_err);

    const std::string err = read_text(rec_err);
    EXPECT_NE(err.find("received " + std::to_string(decoded.size()) + ", stored " + std::to_string(stored)),
              std::string::npos)
        << err;
    SQLite::Database check(db);
    EXPECT_EQ(check.execAndGet("PRAGMA integrity_check").getString(), "ok");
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
    EXPECT_EQ(second.wait(3000), 3);
    EXPECT_NE(read_text(dir.str() + "/b.err").find("port busy"), std::string::npos);
    first.signal(SIGINT);
    EXPECT_EQ(first.wait(3000), 0);
    Child outside({BIN + "/tools/record/orbbench-record", "-d", "../etc/passwd", "--no-db"}, {},
                  dir.str() + "/c.out", dir.str() + "/c.err");
    EXPECT_EQ(outside.wait(3000), 1);
}
