// The emulated memory and its file: record layout, creation, foreign files and interrupted saves.
#include "stg_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using namespace stgtest;

namespace {

// The fixture's folder starts with no file, so the first raw sector read creates one of 3840
// bytes, all 0xFF, which is 60 sectors of 64 bytes each.
TEST_F(StgTest, MissingFileIsCreatedErased) {
    uint8_t b[64];
    ASSERT_TRUE(ORBNVM_bReadSectorRaw(b, 0, 0));
    std::vector<uint8_t> bytes = file_bytes();
    EXPECT_EQ(bytes, std::vector<uint8_t>(3840, 0xFF));
}

// Slot 0's record goes to sector 1, at byte 64. L = 12 counts the six slice-header bytes plus the
// six bytes of the single entry for element 4, the only value that differs from its default.
TEST_F(StgTest, KnownSaveIsByteExact) {
    Record r;
    ASSERT_TRUE(r.load(0));
    ASSERT_TRUE(r.enter(4, "123456"));
    ASSERT_TRUE(r.save(0));

    std::vector<uint8_t> want(3840, 0xFF);
    const uint8_t rec[] = {0xA5, 0x01, 0xEF, 0x5A, 12,   0x66,  // magic, L, CRC8
                           0x01, 0x37, 0x01, 0x00, 0x00, 0x06,  // slice header
                           0x04, 0x54, 0x00, 0x12, 0x34, 0x56}; // FGC = 0x123456
    std::copy(std::begin(rec), std::end(rec), want.begin() + 64);
    EXPECT_EQ(file_bytes(), want);
}

// 100 payload bytes plus the 6-byte record header need 106 bytes, more than one 64-byte sector, so
// a record may span sectors; the 128-byte read buffer holds it.
TEST_F(StgTest, RecordChecks) {
    uint8_t payload[100];
    for (int i = 0; i < 100; ++i)
        payload[i] = uint8_t(i);
    ORB_tsBuffer w{payload, sizeof(payload), sizeof(payload)};
    ASSERT_TRUE(ORBNVM_bWrite(&w, 9)); // runs on into sector 10

    uint8_t raw[128];
    ORB_tsBuffer r{raw, sizeof(raw), 0};
    ASSERT_TRUE(ORBNVM_bRead(&r, 9));
    EXPECT_EQ(r.u8bufflen, 100);
    EXPECT_EQ(raw[99], 99);

    uint8_t small[50];
    ORB_tsBuffer s{small, sizeof(small), 0};
    EXPECT_FALSE(ORBNVM_bRead(&s, 9)); // longer than the caller's buffer

    uint8_t flip = 0x77;
    // 9*64+6+70 is payload byte 70 of that record, which held 70; writing 0x77 there makes the CRC
    // check fail.
    ASSERT_TRUE(EEP_6x_bWrite(9 * 64 + 6 + 70, 1, &flip));
    EXPECT_FALSE(ORBNVM_bRead(&r, 9)); // CRC

    // Sector 3 gets a valid magic and a length of zero.
    const uint8_t zero_len[] = {0xA5, 0x01, 0xEF, 0x5A, 0x00, 0x00};
    ASSERT_TRUE(EEP_6x_bWrite(3 * 64, sizeof(zero_len), zero_len));
    EXPECT_FALSE(ORBNVM_bRead(&r, 3)); // L = 0 is no record

    // Sector 59 is the last one: L = 0x80 would need 6+128 bytes past byte 3776, beyond 3840; the
    // 106-byte write there would end at 3882; sector 60 does not exist.
    const uint8_t at_end[] = {0xA5, 0x01, 0xEF, 0x5A, 0x80, 0x00};
    ASSERT_TRUE(EEP_6x_bWrite(59 * 64, sizeof(at_end), at_end));
    EXPECT_FALSE(ORBNVM_bRead(&r, 59)); // would run past the memory
    EXPECT_FALSE(ORBNVM_bWrite(&w, 59));
    EXPECT_FALSE(ORBNVM_bRead(&r, 60));

    // After the erase, sector 9 reads as holding no record.
    ASSERT_TRUE(ORBNVM_bErase(9));
    EXPECT_FALSE(ORBNVM_bRead(&r, 9));
}

// Each foreign image loads as defaults, but the file stays byte for byte as it was until a save
// writes a full 3840-byte image over it.
TEST_F(StgTest, ForeignFileGivesDefaultsAndStaysUntilSave) {
    const std::vector<std::vector<uint8_t>> files = {
        std::vector<uint8_t>(100, 0xA5),  // truncated
        std::vector<uint8_t>(3840, 0x00), // right size, garbage
        std::vector<uint8_t>(5000, 0x5A), // too long
    };
    for (const auto& content : files) {
        write_file(content);
        ORBNVM::set_file_path(file);
        Record r;
        ASSERT_TRUE(r.load(0));
        EXPECT_EQ(r.value(4), 0xFFFFFFu);
        EXPECT_EQ(file_bytes(), content);

        ASSERT_TRUE(r.enter(4, "010203"));
        ASSERT_TRUE(r.save(0));
        EXPECT_EQ(file_bytes().size(), 3840u);
        ORBNVM::set_file_path(file); // read back from the file
        ASSERT_TRUE(r.load(0));
        EXPECT_EQ(r.value(4), 0x010203u);
    }
}

TEST_F(StgTest, UnwritableFileKeepsImageAndReportsFailure) {
    // The parent folder does not exist, so writing the file fails, yet the in-memory image keeps
    // the entered value and the next load returns it.
    ORBNVM::set_file_path((dir.path() / "no-such-folder" / "x.sav").string());
    Record r;
    ASSERT_TRUE(r.load(0));
    ASSERT_TRUE(r.enter(4, "0A0B0C"));
    EXPECT_FALSE(r.save(0));
    ASSERT_TRUE(r.load(0));
    EXPECT_EQ(r.value(4), 0x0A0B0Cu);
}

// A process killed while its new image is half written leaves the previous file intact.
TEST_F(StgTest, KilledSaveLeavesPreviousSettings) {
    Record r;
    ASSERT_TRUE(r.load(0));
    ASSERT_TRUE(r.enter(4, "111111"));
    ASSERT_TRUE(r.save(0));
    const std::vector<uint8_t> before = file_bytes();

    // Flushing stdio buffers before fork keeps the child from writing the parent's pending output
    // a second time.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The hook fires while the save writes its new image, so the child dies part way through
        // and leaves the .tmp file behind.
        ORBNVM::on_write_progress = [](size_t) { raise(SIGKILL); };
        Record c;
        c.load(0);
        c.enter(4, "222222");
        c.enter(5, "333333");
        c.save(0);
        // _exit rather than exit keeps the child from running the test framework's exit handlers.
        _exit(0); // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    EXPECT_EQ(file_bytes(), before);
    EXPECT_TRUE(std::filesystem::exists(file + ".tmp")); // the half-written image
    ORBNVM::set_file_path(file);
    ASSERT_TRUE(r.load(0));
    EXPECT_EQ(r.value(4), 0x111111u);
    // Element 5 was never saved before the kill, so it still shows its table default.
    EXPECT_EQ(r.value(5), 0x5A0032u);

    // The next save replaces the leftover and lands.
    ASSERT_TRUE(r.enter(5, "444444"));
    ASSERT_TRUE(r.save(0));
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
    ORBNVM::set_file_path(file);
    ASSERT_TRUE(r.load(0));
    EXPECT_EQ(r.value(5), 0x444444u);
}

} // namespace
