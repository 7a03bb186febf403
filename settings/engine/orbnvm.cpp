/*
 * Emulates a 3840-byte non-volatile memory, organized in sectors, as an in-memory image mirrored
 * to one settings file. The image is loaded lazily on the first byte read or write. Every write
 * copies the bytes into the image and then rewrites the whole file through a temporary file and a
 * rename. On top of this byte store sit checked records (little-endian magic, length, CRC8,
 * payload) at the start of a sector run, and the settings callbacks give each slot its own sector
 * run spaced four sectors apart. The path, the image and the last write error are shared
 * file-level state, and changing the path or resetting drops the image so the next access reloads
 * it.
 */
#include "settings/engine/orbnvm.h"

#include "util/checksum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ORBNVM {

// Empty by default. When set, write_image_file calls it with the byte count after the first half
// is written and before the second half.
std::function<void(size_t)> on_write_progress;

namespace {

// The whole memory content; loaded records that load_image has run for the current path, whatever
// its outcome.
struct Image {
    uint8_t bytes[ORBNVM_SIZE];
    bool loaded = false;
};
Image s_image;
std::string s_path;
// Set by set_file_path even for an empty path, so has_file_path also requires a non-empty path.
bool s_path_set = false;

// An empty s_path, including one set explicitly, falls back to DEFAULT_FILE relative to the
// current folder.
const std::string& effective_path() {
    static const std::string def(DEFAULT_FILE);
    return s_path.empty() ? def : s_path;
}

// Owns a descriptor for the duration of one file operation.
class Fd {
  public:
    explicit Fd(int fd) : _fd(fd) {}
    ~Fd() {
        if (_fd >= 0) ::close(_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return _fd; }
    bool ok() const { return _fd >= 0; }
    // Hands the descriptor back without closing it, so the caller can close it and check the
    // result; the destructor then does nothing.
    int release() {
        int f = _fd;
        _fd = -1;
        return f;
    }

  private:
    int _fd;
};

// Loops because write may accept fewer bytes than asked. An interrupted call is retried, and any
// other error stops with false and leaves errno set.
bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// A file of any other size is foreign: the image stays erased and the file is left as it
// is until the user saves. Only a missing file is created.
void load_image() {
    // Marked loaded before any I/O, so a missing, foreign or unreadable file is tried once and
    // later accesses use the erased image.
    if (s_image.loaded) return;
    s_image.loaded = true;
    // Erased memory reads as 0xFF, which cannot carry the record magic, so every record read fails
    // until something is written.
    std::memset(s_image.bytes, 0xFF, sizeof(s_image.bytes));

    const std::string& path = effective_path();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        // Only a missing file is created, holding the erased image; other open errors leave the
        // disk untouched.
        if (errno == ENOENT) write_image_file(path, s_image.bytes, sizeof(s_image.bytes));
        return;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != ORBNVM_SIZE) return;

    // Reads into a scratch buffer, so a short read or an error leaves the image fully erased
    // rather than half-filled.
    uint8_t tmp[ORBNVM_SIZE];
    size_t got = 0;
    while (got < sizeof(tmp)) {
        ssize_t r = ::read(fd.get(), tmp + got, sizeof(tmp) - got);
        if (r < 0 && errno == EINTR) continue;
        // End of file before 3840 bytes, or a read error, abandons the file content.
        if (r <= 0) return;
        got += size_t(r);
    }
    std::memcpy(s_image.bytes, tmp, sizeof(tmp));
}

} // namespace

void set_file_path(const std::string& path) {
    s_path = path;
    s_path_set = true;
    // Forces load_image to read the file on the next access, even when the path is unchanged.
    s_image.loaded = false;
}
const std::string& file_path() { return s_path; }
bool has_file_path() { return s_path_set && !s_path.empty(); }
void reset_image() { s_image.loaded = false; }

namespace {
int s_write_errno = 0;
}
int last_write_errno() { return s_write_errno; }

bool write_image_file(const std::string& path, const uint8_t* image, size_t len) {
    // The temporary sits next to the target, so the rename stays within one file system and
    // replaces the file in one step.
    const std::string tmp = path + ".tmp";
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.ok()) {
        s_write_errno = errno;
        return false;
    }

    // The split serves only on_write_progress; for the 3840-byte image each half is 1920 bytes.
    const size_t half = len / 2;
    bool ok = write_all(fd.get(), image, half);
    if (ok && on_write_progress) on_write_progress(half);
    ok = ok && write_all(fd.get(), image + half, len - half);
    // The data is synced before the rename, so the renamed file already holds it on disk.
    ok = ok && ::fsync(fd.get()) == 0;
    // The result of close counts too, and release keeps the Fd destructor from closing the
    // descriptor a second time.
    ok = ::close(fd.release()) == 0 && ok;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) {
        s_write_errno = 0;
        return true;
    }
    // Falls back to EIO when no errno is left, so a failure never reads as 0 from
    // last_write_errno; the temporary is then removed.
    s_write_errno = errno ? errno : EIO;
    ::unlink(tmp.c_str());
    return false;
}

} // namespace ORBNVM

bool EEP_6x_bRead(uint16_t u16Offset, uint16_t u16Len, uint8_t* pu8Dst) {
    // The sum is computed in 32 bits so offset plus length cannot wrap: offset 3800 with length
    // 100 gives 3900 and fails instead of reading past the image.
    if (!pu8Dst || uint32_t(u16Offset) + u16Len > ORBNVM_SIZE) return false;
    ORBNVM::load_image();
    std::memcpy(pu8Dst, ORBNVM::s_image.bytes + u16Offset, u16Len);
    return true;
}

// The image keeps the data even when the file cannot be written.
bool EEP_6x_bWrite(uint16_t u16Offset, uint16_t u16Len, const uint8_t* pu8Src) {
    if (!pu8Src || uint32_t(u16Offset) + u16Len > ORBNVM_SIZE) return false;
    ORBNVM::load_image();
    // Each write rewrites the full image file, not just the changed range.
    std::memcpy(ORBNVM::s_image.bytes + u16Offset, pu8Src, u16Len);
    return ORBNVM::write_image_file(ORBNVM::effective_path(), ORBNVM::s_image.bytes,
                                    sizeof(ORBNVM::s_image.bytes));
}

bool ORBNVM_bReadSectorRaw(uint8_t* pu8Dst, uint8_t u8Sector, uint8_t u8Len) {
    if (u8Sector >= ORBNVM_SECTOR_COUNT) return false;
    // A length of 0 stands for the whole 64-byte sector; lengths 1 to 64 read that prefix of the
    // sector.
    uint16_t len = u8Len == 0 ? ORBNVM_SECTOR_SIZE : u8Len;
    if (len > ORBNVM_SECTOR_SIZE) return false;
    return EEP_6x_bRead(uint16_t(u8Sector * ORBNVM_SECTOR_SIZE), len, pu8Dst);
}

bool ORBNVM_bRead(ORB_tsBuffer* pBuf, uint8_t u8Sector) {
    if (!pBuf || !pBuf->pu8buff || u8Sector >= ORBNVM_SECTOR_COUNT) return false;
    const uint16_t base = uint16_t(u8Sector * ORBNVM_SECTOR_SIZE);
    // Reads the 6-byte header plus two more bytes; even the last sector's base, 3776, leaves room
    // for all 8.
    uint8_t head[8];
    if (!EEP_6x_bRead(base, sizeof(head), head)) return false;
    // Bytes 0 to 3 hold the magic little-endian, byte 4 the payload length and byte 5 the CRC8 of
    // the payload.
    const uint32_t magic =
        uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    const uint8_t len = head[4];
    if (magic != ORBNVM_MAGIC || len == 0) return false;
    // A record may span several sectors but must end inside the memory, so the second read below
    // cannot fail on bounds.
    if (uint32_t(base) + ORBNVM_RECORD_HEADER + len > ORBNVM_SIZE) return false;

    // Sized for the largest length a uint8_t allows: 6 + 255 bytes.
    uint8_t rec[ORBNVM_RECORD_HEADER + 255];
    if (!EEP_6x_bRead(base, uint16_t(ORBNVM_RECORD_HEADER + len), rec)) return false;
    if (ORB_CRC8_u8Calc(rec + ORBNVM_RECORD_HEADER, len) != rec[5]) return false;
    // The caller's buffer size is checked only after the record is proven valid; a buffer that is
    // too small also returns false.
    if (len > pBuf->u8bufflen_max) return false;
    std::memcpy(pBuf->pu8buff, rec + ORBNVM_RECORD_HEADER, len);
    pBuf->u8bufflen = len;
    return true;
}

// Erases the sectors the record covers and writes it, with one rewrite of the file.
bool ORBNVM_bWrite(ORB_tsBuffer* pBuf, uint8_t u8Sector) {
    if (!pBuf || !pBuf->pu8buff || pBuf->u8bufflen == 0) return false;
    const uint8_t len = pBuf->u8bufflen;
    const uint16_t total = uint16_t(ORBNVM_RECORD_HEADER + len);
    // Sectors claimed by the record: 10 payload bytes give 16 in total and one sector, and 200
    // give 206, so 206 / 64 + 1 = 4 sectors.
    const uint16_t sectors = uint16_t(total / ORBNVM_SECTOR_SIZE + 1);
    if (uint32_t(u8Sector) + sectors > ORBNVM_SECTOR_COUNT) return false;

    // Stack area for the largest record. Bytes after the payload stay 0xFF, so the rest of the run
    // reads as erased.
    uint8_t area[5 * ORBNVM_SECTOR_SIZE];
    static_assert(sizeof(area) >= ORBNVM_SECTOR_SIZE * ((ORBNVM_RECORD_HEADER + 255) / 64 + 1));
    const uint16_t area_len = uint16_t(sectors * ORBNVM_SECTOR_SIZE);
    std::memset(area, 0xFF, area_len);
    area[0] = uint8_t(ORBNVM_MAGIC);
    area[1] = uint8_t(ORBNVM_MAGIC >> 8);
    area[2] = uint8_t(ORBNVM_MAGIC >> 16);
    area[3] = uint8_t(ORBNVM_MAGIC >> 24);
    area[4] = len;
    area[5] = ORB_CRC8_u8Calc(pBuf->pu8buff, len);
    std::memcpy(area + ORBNVM_RECORD_HEADER, pBuf->pu8buff, len);
    // A single call to EEP_6x_bWrite, so header, payload and padding reach the file in one
    // rewrite.
    return EEP_6x_bWrite(uint16_t(u8Sector * ORBNVM_SECTOR_SIZE), area_len, area);
}

bool ORBNVM_bErase(uint8_t u8Sector) {
    if (u8Sector >= ORBNVM_SECTOR_COUNT) return false;
    // Overwriting the sector start with 0xFF destroys the magic, so ORBNVM_bRead then fails for
    // this sector.
    uint8_t ff[ORBNVM_SECTOR_SIZE];
    std::memset(ff, 0xFF, sizeof(ff));
    return EEP_6x_bWrite(uint16_t(u8Sector * ORBNVM_SECTOR_SIZE), sizeof(ff), ff);
}

namespace {
// Slots beyond the memory have no sector (and must not wrap onto another slot's).
int slot_sector(uint8_t u8Slot) {
    // Slot n starts at sector 4n + 1: slot 0 gives 1 and slot 14 gives 57, while slot 15 would
    // give 61 and has none. No slot starts at sector 0.
    int s = u8Slot * 4 + 1;
    return s < ORBNVM_SECTOR_COUNT ? s : -1;
}
} // namespace

// The kind argument is ignored here, because records are found by slot alone;
// ORBSTG_u32LoadDataFrAppstrgSingle checks the kind from the slice header.
ORB::APIRET ORBSTG_cbu32LoadSetting(ORB_tsBuffer* pBuf, uint8_t, uint8_t u8Slot) {
    const int sector = slot_sector(u8Slot);
    if (sector < 0) return ORB_APIRET_FAIL;
    return ORBNVM_bRead(pBuf, uint8_t(sector)) ? ORB_APIRET_SUCCESS : ORB_APIRET_FAIL;
}

ORB::APIRET ORBSTG_cbu32SaveSetting(ORB_tsBuffer* pBuf, uint8_t, uint8_t u8Slot, uint32_t) {
    const int sector = slot_sector(u8Slot);
    if (sector < 0) return ORB_APIRET_FAIL;
    // A null buffer means erase: the slot's first sector is wiped, so its record no longer loads.
    bool ok = pBuf ? ORBNVM_bWrite(pBuf, uint8_t(sector)) : ORBNVM_bErase(uint8_t(sector));
    return ok ? ORB_APIRET_SUCCESS : ORB_APIRET_FAIL;
}
