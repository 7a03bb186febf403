// The driver layer on libftdi1. libftdi reads synchronously, so each open adapter gets a
// reader thread that keeps the chip's buffer drained into a ring; queue status and reads
// are then served from that ring without blocking the application pass.
#include "serial/ftdi_api.h"

#include <ftdi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ORBFT {

namespace {

constexpr size_t kRingSize = 64 * 1024;  // ~650 ms at 1 000 000 baud
constexpr int kReadChunk = 512;          // one bulk read; returns within a few ms at full rate
constexpr int kFailuresUntilGone = 3;    // consecutive USB errors before the adapter counts as gone
constexpr int kWriteTimeoutCapMs = 5000; // "no time-out" still must not hang the window thread

// State shared by one open adapter's reader thread and its callers. The ring, rd, count and
// purge_rx are only touched under m; stop and gone are atomics read without it. rd indexes the
// oldest waiting byte, count says how many wait, and the next byte goes to (rd + count) % size.
struct Device {
    ftdi_context* ctx = nullptr;
    std::thread reader;
    std::atomic<bool> stop{false};
    std::atomic<Status> gone{OK};
    std::mutex m; // ring and purge hand-shake
    std::condition_variable purged;
    bool purge_rx = false;
    std::vector<uint8_t> ring = std::vector<uint8_t>(kRingSize);
    size_t rd = 0, count = 0;

    // Worked case with a full ring, count 65536 and rd 10: rd becomes 11 and count 65535, then the
    // byte lands at (11 + 65535) % 65536 = 10, over the oldest, and count is back to 65536.
    void push(const uint8_t* p, int n) {
        std::lock_guard<std::mutex> g(m);
        for (int i = 0; i < n; ++i) {
            if (count == ring.size()) { // overflow: keep the newest
                rd = (rd + 1) % ring.size();
                --count;
            }
            ring[(rd + count) % ring.size()] = p[i];
            ++count;
        }
    }
    // libftdi's read state is not shared between threads: the reader flushes it itself.
    void serve_purge() {
        std::lock_guard<std::mutex> g(m);
        if (!purge_rx) return;
        ftdi_tciflush(ctx);
        rd = count = 0;
        purge_rx = false;
        purged.notify_all();
    }
    // With no reader, or one that has quit because the adapter is gone, nothing else fills the
    // ring, so clearing it here under the lock is enough. Otherwise the request is left to
    // serve_purge and waited for at most one second; if that passes, the flag stays set and the
    // reader serves it on its next pass.
    void purge_receive() {
        std::unique_lock<std::mutex> g(m);
        if (!reader.joinable() || gone.load() != OK) {
            rd = count = 0;
            return;
        }
        purge_rx = true;
        purged.wait_for(g, std::chrono::seconds(1), [this] { return !purge_rx; });
    }
    // Loops until close() sets stop. An empty read sleeps 1 ms so the loop does not spin; an error
    // sleeps 10 ms, and any successful read resets the error count.
    void run() {
        uint8_t buf[kReadChunk];
        int failures = 0;
        while (!stop.load()) {
            serve_purge();
            int n = ftdi_read_data(ctx, buf, kReadChunk);
            if (n > 0) {
                failures = 0;
                push(buf, n);
            } else if (n == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (++failures >= kFailuresUntilGone) {
                // Marks the adapter gone, releases any purge_receive still waiting, and ends the
                // thread; the ring keeps what it already holds.
                gone.store(IO_ERROR);
                std::lock_guard<std::mutex> g(m);
                purge_rx = false;
                purged.notify_all();
                return;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
};

// A handle is the Device pointer open_ex returned; only null is rejected.
Device* dev_of(Handle h) { return static_cast<Device*>(h); }

// One snapshot entry; ok is false when its strings could not be read, and such entries are listed
// but give no details.
struct Listed {
    std::string serial, description;
    bool ok = false;
};

class LibFtdiDriver final : public Driver {
  public:
    // The count is zeroed first, so a failed scan reports none and keeps the earlier snapshot; a
    // successful one replaces it under _list_m.
    Status create_device_info_list(uint32_t* count) override {
        if (!count) return INVALID_PARAMETER;
        *count = 0;
        std::vector<Listed> found;
        Status st = scan(found, nullptr, nullptr);
        if (st != OK) return st;
        std::lock_guard<std::mutex> g(_list_m);
        _listed = std::move(found);
        *count = uint32_t(_listed.size());
        return OK;
    }

    // An index past the snapshot gives DEVICE_NOT_FOUND, and an entry whose strings failed gives
    // DEVICE_NOT_OPENED. Flags, type, id, location and handle are always reported as zero, and
    // null out-pointers are skipped.
    Status get_device_info_detail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id,
                                  uint32_t* loc_id, char* serial, char* description,
                                  Handle* handle) override {
        std::lock_guard<std::mutex> g(_list_m);
        if (index >= _listed.size()) return DEVICE_NOT_FOUND;
        const Listed& l = _listed[index];
        if (!l.ok) return DEVICE_NOT_OPENED;
        if (flags) *flags = 0;
        if (type) *type = 0;
        if (id) *id = 0;
        if (loc_id) *loc_id = 0;
        if (handle) *handle = nullptr;
        if (serial) copy(serial, l.serial, SERIAL_LEN);
        if (description) copy(description, l.description, DESCRIPTION_LEN);
        return OK;
    }

    // Only opening by serial number is handled; the handle is nulled first so every failure leaves
    // it null.
    Status open_ex(const char* arg, uint32_t how, Handle* handle) override {
        if (!handle || !arg || how != OPEN_BY_SERIAL_NUMBER) return INVALID_PARAMETER;
        *handle = nullptr;
        ftdi_context* ctx = ftdi_new();
        if (!ctx) return OTHER_ERROR;
        std::vector<Listed> ignored;
        Status st = scan(ignored, arg, ctx); // found and opened on ctx's own USB context
        if (st != OK) {
            ftdi_free(ctx);
            return st;
        }
        auto* d = new Device;
        d->ctx = ctx;
        // Bounds each USB read the reader thread makes, which also limits how long close() waits
        // when it joins that thread.
        ctx->usb_read_timeout = 500;
        // The thread keeps a raw pointer to d; this holds because close() joins it before the
        // Device is deleted.
        d->reader = std::thread([d] { d->run(); });
        *handle = d;
        return OK;
    }

    // The order matters: stop, then join, so the reader no longer uses ctx before the USB device
    // is closed and the context freed. The handle is invalid afterwards.
    Status close(Handle h) override {
        Device* d = dev_of(h);
        if (!d) return INVALID_HANDLE;
        d->stop.store(true);
        if (d->reader.joinable()) d->reader.join();
        ftdi_usb_close(d->ctx);
        ftdi_free(d->ctx);
        delete d;
        return OK;
    }

    Status set_latency_timer(Handle h, uint8_t ms) override {
        // A latency of 0 is sent as 1, the smallest value libftdi accepts.
        return call(h, [&](ftdi_context* c) { return ftdi_set_latency_timer(c, ms ? ms : 1); });
    }
    Status set_timeouts(Handle h, uint32_t, uint32_t write_ms) override {
        // Reads never wait here (they are served from the ring); only writes use a time-out.
        return call(h, [&](ftdi_context* c) {
            // The read time-out is ignored. Examples: write_ms 0 or 12000 gives 5000 ms, while 250
            // stays 250.
            c->usb_write_timeout =
                write_ms == 0 || write_ms > uint32_t(kWriteTimeoutCapMs) ? kWriteTimeoutCapMs : int(write_ms);
            return 0;
        });
    }
    Status set_baud_rate(Handle h, uint32_t rate) override {
        return call(h, [&](ftdi_context* c) { return ftdi_set_baudrate(c, int(rate)); });
    }
    // The XON and XOFF characters are ignored; FLOW_NONE becomes libftdi's disable value, and any
    // other mode is passed on unchanged.
    Status set_flow_control(Handle h, uint16_t mode, uint8_t, uint8_t) override {
        return call(h, [&](ftdi_context* c) {
            return ftdi_setflowctrl(c, mode == FLOW_NONE ? SIO_DISABLE_FLOW_CTRL : mode);
        });
    }
    Status set_data_characteristics(Handle h, uint8_t bits, uint8_t stop, uint8_t parity) override {
        return call(h, [&](ftdi_context* c) {
            // The leading :: picks libftdi's global enumerators over ORBFT's names. Any bit count
            // other than 7 gives 8 bits, any stop value other than 2 gives one stop bit, and
            // parity 0 is none, 1 odd, anything else even.
            return ftdi_set_line_property(c, bits == 7 ? ::BITS_7 : ::BITS_8,
                                          stop == 2 ? ::STOP_BIT_2 : ::STOP_BIT_1,
                                          parity == 0   ? ::NONE
                                          : parity == 1 ? ::ODD
                                                        : ::EVEN);
        });
    }
    // Returns OK even when the receive purge waited out its second; the transmit flush result is
    // not checked.
    Status purge(Handle h, uint32_t mask) override {
        Device* d = dev_of(h);
        if (!d) return INVALID_HANDLE;
        if (mask & PURGE_RX) d->purge_receive();
        if (mask & PURGE_TX) ftdi_tcoflush(d->ctx);
        return OK;
    }

    // While bytes are waiting the status is OK even after the adapter is gone, so a caller can
    // drain them; only an empty ring reports the gone status.
    Status get_queue_status(Handle h, uint32_t* rx_bytes) override {
        Device* d = dev_of(h);
        if (!d || !rx_bytes) return INVALID_HANDLE;
        std::lock_guard<std::mutex> g(d->m);
        *rx_bytes = uint32_t(d->count);
        return d->count == 0 ? d->gone.load() : OK;
    }

    // Copies up to len of the oldest bytes and never waits for more; the gone status appears only
    // once nothing could be copied.
    Status read(Handle h, void* buf, uint32_t len, uint32_t* got) override {
        Device* d = dev_of(h);
        if (!d || !got) return INVALID_HANDLE;
        std::lock_guard<std::mutex> g(d->m);
        uint32_t n = 0;
        auto* out = static_cast<uint8_t*>(buf);
        while (n < len && d->count > 0) {
            out[n++] = d->ring[d->rd];
            d->rd = (d->rd + 1) % d->ring.size();
            --d->count;
        }
        *got = n;
        return n == 0 ? d->gone.load() : OK;
    }

    // Writes go straight to libftdi on the caller's thread, limited by the write time-out. A short
    // write returns OK with written below len, and a failed write returns IO_ERROR without marking
    // the adapter gone.
    Status write(Handle h, const void* buf, uint32_t len, uint32_t* written) override {
        Device* d = dev_of(h);
        if (!d || !written) return INVALID_HANDLE;
        *written = 0;
        if (d->gone.load() != OK) return d->gone.load();
        int n = ftdi_write_data(d->ctx, static_cast<const unsigned char*>(buf), int(len));
        if (n < 0) return IO_ERROR;
        *written = uint32_t(n);
        return OK;
    }

    Status get_bit_mode(Handle h, uint8_t* pins) override {
        return call(h, [&](ftdi_context* c) { return ftdi_read_pins(c, pins); });
    }
    Status set_bit_mode(Handle h, uint8_t mask, uint8_t mode) override {
        return call(h, [&](ftdi_context* c) { return ftdi_set_bitmode(c, mask, mode); });
    }

  private:
    // Shared guard for the setting calls: a null handle or gone adapter stops them, and any
    // negative libftdi result becomes IO_ERROR.
    template <class Fn> Status call(Handle h, Fn fn) {
        Device* d = dev_of(h);
        if (!d) return INVALID_HANDLE;
        if (d->gone.load() != OK) return d->gone.load();
        return fn(d->ctx) < 0 ? IO_ERROR : OK;
    }

    // Zero-fills all n bytes, then copies at most n - 1, so the result always ends in NUL; a
    // 20-character serial in a 16-byte buffer keeps its first 15 characters.
    static void copy(char* dst, const std::string& s, size_t n) {
        memset(dst, 0, n);
        memcpy(dst, s.data(), s.size() < n - 1 ? s.size() : n - 1);
    }

    // Lists the adapters; with `want`, opens the one with that serial number on `open_ctx`.
    // The device must be opened on the context that found it, so an open scans on open_ctx.
    static Status scan(std::vector<Listed>& out, const char* want, ftdi_context* open_ctx) {
        // A listing scan makes and frees its own context on every return path; an opening scan
        // uses the caller's, which it never frees.
        ftdi_context* ctx = open_ctx ? open_ctx : ftdi_new();
        if (!ctx) return OTHER_ERROR;
        ftdi_device_list* list = nullptr;
        int n = ftdi_usb_find_all(ctx, &list, 0, 0);
        if (n < 0) {
            if (!open_ctx) ftdi_free(ctx);
            return OTHER_ERROR;
        }
        // A listing with no adapters is still OK with an empty list; a lookup stays
        // DEVICE_NOT_FOUND unless a serial matches.
        Status st = want ? DEVICE_NOT_FOUND : OK;
        for (ftdi_device_list* it = list; it; it = it->next) {
            // Zeroed so a failed string read leaves empty strings instead of stale bytes.
            char serial[SERIAL_LEN] = {}, desc[DESCRIPTION_LEN] = {};
            Listed l;
            l.ok =
                ftdi_usb_get_strings(ctx, it->dev, nullptr, 0, desc, sizeof desc, serial, sizeof serial) >= 0;
            l.serial = serial;
            l.description = desc;
            if (want) {
                // The first readable entry with that serial is opened and the search stops; a
                // failed open gives DEVICE_NOT_OPENED.
                if (l.ok && l.serial == want) {
                    st = ftdi_usb_open_dev(ctx, it->dev) < 0 ? DEVICE_NOT_OPENED : OK;
                    break;
                }
            } else {
                out.push_back(std::move(l));
            }
        }
        // Freeing the list does not close a device opened from it; that device stays open on ctx.
        ftdi_list_free(&list);
        if (!open_ctx) ftdi_free(ctx);
        return st;
    }

    // Guards the snapshot between create_device_info_list and get_device_info_detail.
    std::mutex _list_m;
    std::vector<Listed> _listed;
};

} // namespace

// Never destroyed: an exit() from elsewhere (Xlib's) must not pull it from under a pass.
Driver& libftdi_driver() {
    // The object is allocated once on the heap and never deleted; the static reference keeps
    // returning it.
    static LibFtdiDriver& d = *new LibFtdiDriver;
    return d;
}

} // namespace ORBFT
