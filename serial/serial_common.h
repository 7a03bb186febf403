// The port list and the part every port object shares (name, queues, locks, hook).
#pragma once
#include "util/buffer.h"
#include "util/lockguard.h"
#include "util/queue.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

namespace ORB {

inline constexpr int SER_LIST_MAX = 8;
inline constexpr int SER_NAME_LEN = 32;

// Receive sizing. At 1 000 000 baud (100 kB/s) one 6 ms pass brings ~600 bytes, more when
// a pass waited for the render lock (up to 32 ms). A poll therefore takes up to 4096 bytes
// (~40 ms of line time) and every queue behind it holds at least one such chunk, so no
// byte is dropped while the screens keep up.
inline constexpr uint16_t SER_RX_CHUNK = 4096;
inline constexpr uint16_t SER_SIDE_QUEUE = SER_RX_CHUNK + 1; // a read asks for capacity-count-1
inline constexpr uint16_t SER_PORT_QUEUE = 2 * SER_RX_CHUNK;
inline constexpr uint16_t UART_QUEUE_CAPACITY = 2 * SER_RX_CHUNK;

// The list of ports the user can choose from; rebuilt by serial_scan_ports().
struct SerialPortEntries {
    static char ser_devname[SER_LIST_MAX][SER_NAME_LEN];
    static char ser_desc[SER_LIST_MAX][SER_NAME_LEN];
    static uint8_t ser_modctl_mode[SER_LIST_MAX];
    static int ser_count;
    static int _idx_C_end; // [0, _idx_C_end): termios devices
    static int _idx_D_end; // [_idx_C_end, _idx_D_end): FTDI adapters

    // Index of the entry whose device name is exactly `name`, else -1.
    static int find(const char* name);
    // Appends one entry; false when the list is full. modctl < 0 leaves the mode byte as it is.
    static bool append(const char* devname, const char* desc, int modctl);
};

// Full scan: termios devices first, then FTDI adapters.
void serial_scan_ports();

// Extra termios devices listed after serial0/serial1 ("-d NAME"); NAME is relative to /dev
// ("ttyUSB0", "pts/7") or an absolute path under /dev. False for a name that is refused.
bool serial_add_extra_device(const char* name);
// The name relative to /dev that serial_add_extra_device would list; empty when refused.
std::string serial_dev_name(const char* name);
void serial_clear_extra_devices();
// Why the port list will not offer a -d name (refused, or missing in /dev); null when it will.
const char* serial_extra_device_problem(const char* name);

// Copies at most n-1 chars and always terminates.
inline void ser_copy_name(char* dst, const char* src, size_t n = SER_NAME_LEN) {
    size_t i = 0;
    if (src)
        for (; i + 1 < n && src[i]; ++i)
            dst[i] = src[i];
    dst[i] = 0;
}

using SerWriteHook = std::function<void(const uint8_t* bytes, int length)>;

// Shared by both sides and by the duo (curiously recurring: D is the concrete port).
template <class D> class SerialCommon {
  public:
    explicit SerialCommon(uint16_t queue_capacity) : rx_queue(queue_capacity) {}
    SerialCommon(const SerialCommon&) = delete;
    SerialCommon& operator=(const SerialCommon&) = delete;

    char name[SER_NAME_LEN] = {};
    char last_name[SER_NAME_LEN] = {};
    ORBUTILS::SimpleBufferL<wchar_t, 64> info; // never filled
    int port_index = -1;
    ORBUTILS::FixedQueue<uint8_t, true> rx_queue; // taken as a whole under queue_lock
    uint8_t rx_buf[SER_RX_CHUNK] = {};
    int rx_len = 0;
    SerWriteHook write_hook;
    std::atomic<int> handle{-1};
    bool modctl_mode = false;
    int open_error = 0; // errno of the last failed open (0 after a good one)
    std::timed_mutex queue_lock, read_lock, write_lock;

    bool is_open() const { return handle.load() != -1; }
    void set_write_hook(SerWriteHook h) { write_hook = std::move(h); }

    // Bookkeeping used by the owning port object.
    void mark_closed() {
        name[0] = 0;
        port_index = -1;
        handle.store(-1);
    }
    void mark_opened(const char* n, int idx) {
        ser_copy_name(name, n);
        ser_copy_name(last_name, n);
        port_index = idx;
    }

  protected:
    // Appends rx_buf[0..n) to the side queue while room remains.
    void queue_rx(int n) {
        ORB::LockGuard g(queue_lock, 0);
        if (n > 0) rx_queue.push_n(rx_buf, size_t(n));
        rx_len = n;
    }
    int rx_room() {
        ORB::LockGuard g(queue_lock, 0);
        int room = int(rx_queue.capacity()) - int(rx_queue.size()) - 1;
        if (room > int(SER_RX_CHUNK)) room = SER_RX_CHUNK;
        return room < 0 ? 0 : room;
    }
};

} // namespace ORB
