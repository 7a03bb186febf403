// A recording process killed with SIGKILL loses at most its open transaction: the file opens
// again, passes the integrity check and holds every message committed before the kill.
#include "graph/wsnsdb.h"
#include "tests/graph/wsnsdb_fixture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace wsnstest;

namespace {

constexpr int BATCH = 200; // messages per transaction
constexpr int64_t TS0 = 1700000000;
constexpr uint32_t SID = 0x81000038;

// Child: continues the sequence found in the file, commits every BATCH messages and reports
// the committed count (> 0) and, half-way through a transaction, the negated pending count.
[[noreturn]] void record_forever(const std::string& path, int wfd) {
    auto db = WSnsDb::open(path);
    if (!db) _exit(2);
    std::optional<int64_t> lo, hi;
    int32_t n = db->query_oldest_and_newest(SID, lo, hi) ? int32_t(*hi - TS0 + 1) : 0;
    if (db->db_commit() != 0) _exit(3);
    for (;;) {
        WSnsDb::SENSOR_DATA d = msg(SID, TS0 + n, double(n));
        d.pkt_seq = n;
        d.ts_msec = int16_t(n % 1000);
        if (db->sensor_data_add(d) != 0) _exit(4);
        ++n;
        int32_t report = 0;
        if (n % BATCH == 0) {
            if (db->db_commit() != 0) _exit(5);
            report = n;
        } else if (n % BATCH == BATCH / 2) {
            report = -n;
        }
        if (report != 0 && write(wfd, &report, sizeof report) != sizeof report) _exit(6);
    }
}

// Reads one report; false when the child went away or stayed silent for 20 s.
bool read_report(int rfd, int32_t& v) {
    struct pollfd p {
        rfd, POLLIN, 0
    };
    if (poll(&p, 1, 20000) != 1) return false;
    return read(rfd, &v, sizeof v) == sizeof v;
}

struct Outcome {
    int64_t rows, distinct, min_seq, max_seq, last_ts;
    std::string integrity;
};

Outcome inspect(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE); // read-write so the WAL is recovered
    Outcome o{};
    o.integrity = db.execAndGet("PRAGMA integrity_check").getString();
    SQLite::Statement q(db, "SELECT count(*), count(DISTINCT pkt_seq), ifnull(min(pkt_seq),-1), "
                            "ifnull(max(pkt_seq),-1) FROM sensor_data");
    q.executeStep();
    o.rows = q.getColumn(0).getInt64();
    o.distinct = q.getColumn(1).getInt64();
    o.min_seq = q.getColumn(2).getInt64();
    o.max_seq = q.getColumn(3).getInt64();
    o.last_ts = db.execAndGet("SELECT ifnull(max(ts),0) FROM sensor_last").getInt64();
    return o;
}

} // namespace

TEST(WSnsDbKill, SigkillLosesOnlyTheOpenTransaction) {
    TzScope tz("Asia/Tokyo");
    orbtest::TempDir dir;
    const std::string path = WSnsDb::db_path(dir.str(), "orbbench");
    int32_t committed = 0;

    // Round 0 kills half-way through a transaction; later rounds at a few random moments
    // after a commit, which may fall inside the next commit's write.
    for (int round = 0; round < 4; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            record_forever(path, fds[1]);
        }
        close(fds[1]);

        int commits = 0;
        int32_t v = 0;
        bool ok = true;
        while ((ok = read_report(fds[0], v))) {
            if (v > 0) committed = v, ++commits;
            if (commits >= 3 && (round == 0 ? v < 0 : v > 0)) break;
        }
        if (round > 0) std::this_thread::sleep_for(std::chrono::microseconds(700 * round));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(ok) << "child stopped reporting";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
        while (read_report(fds[0], v)) // commits that landed before the signal
            if (v > 0) committed = v;
        close(fds[0]);

        Outcome o = inspect(path);
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(o.integrity, "ok");
        EXPECT_GE(o.rows, committed);
        EXPECT_EQ(o.rows % BATCH, 0) << "a partial transaction survived";
        EXPECT_EQ(o.distinct, o.rows);
        EXPECT_EQ(o.min_seq, 0);
        EXPECT_EQ(o.max_seq, o.rows - 1);
        EXPECT_EQ(o.last_ts, TS0 + o.rows - 1);
        if (round == 0) {
            EXPECT_EQ(o.rows, committed) << "killed mid-transaction";
        }
    }

    // The store itself opens the file again and keeps recording.
    auto db = WSnsDb::open(path);
    ASSERT_TRUE(db);
    WSnsDb::SENSOR_DATA d = msg(SID, TS0 + 10'000'000, 1.0);
    EXPECT_EQ(db->sensor_data_add(d), 0) << db->last_error();
}
