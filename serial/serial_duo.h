// The one port object: a termios side and an FTDI side, at most one of them open.
#pragma once
#include "serial/serial_common.h"

#include <cerrno>

namespace ORB {

// Every public call is routed to the side that active names. The duo keeps its own name, index,
// handle, rx_queue and locks that mirror the open side. A duo lock is always taken before the side
// lock of the same kind.
template <class T, class F> class SerialDuo : public SerialCommon<SerialDuo<T, F>> {
    using Base = SerialCommon<SerialDuo<T, F>>;

  public:
    // The default capacity of 8192 bytes holds two full side polls of 4096 bytes each.
    explicit SerialDuo(uint16_t queue_capacity = SER_PORT_QUEUE) : Base(queue_capacity) {}

    T side_termios;
    F side_ftdi;
    std::atomic<int> active{-1};   // -1 none, 0 termios, 1 FTDI
    std::atomic<int> baud{115200}; // speed of the open port (kept after a loss, for the reopen)

    bool open(const char* devname);
    void close();
    bool reopen();
    int write(const uint8_t* p, int len);
    void flush();
    int update();
    bool set_baudrate(int rate);

    // Moves every byte of rx_queue into `q` (taken under queue_lock); returns the count.
    template <class Q> int take_rx(Q& q);

    // Next byte of rx_queue (taken under queue_lock), -1 when empty.
    int rx_pop() {
        // queue_lock keeps this pop apart from update() pushing and take_rx() draining the same
        // queue.
        LockGuard g(this->queue_lock, 0);
        if (this->rx_queue.empty()) return -1;
        int b = this->rx_queue.front();
        this->rx_queue.pop_front();
        return b;
    }

    // True once after a poll found the device gone and closed the port.
    bool take_device_lost() { return _lost.exchange(false); }

  private:
    void _close(); // caller holds read_lock and write_lock
    bool _open_index(const char* devname, int idx);
    // Set by update() when a device is lost, cleared by a successful open, and read-and-cleared by
    // take_device_lost().
    std::atomic<bool> _lost{false};
};

// Closes the side that active names, under that side's locks, then resets active and the duo's
// name, index and handle. mark_closed leaves last_name as it is, and reopen() relies on that.
template <class T, class F> void SerialDuo<T, F>::_close() {
    int a = active.load();
    if (a == 0) {
        LockGuard r(side_termios.read_lock, 0), w(side_termios.write_lock, 0);
        side_termios._close();
    } else if (a == 1) {
        LockGuard r(side_ftdi.read_lock, 0), w(side_ftdi.write_lock, 0);
        side_ftdi._close();
    }
    active.store(-1);
    this->mark_closed();
}

// The mode byte is read before the close so the chosen side receives it. Indices below _idx_C_end
// go to the termios side and all others to the FTDI side. For example, with _idx_C_end at 2, index
// 2 opens an adapter by its serial number.
template <class T, class F> bool SerialDuo<T, F>::_open_index(const char* devname, int idx) {
    this->modctl_mode = SerialPortEntries::ser_modctl_mode[idx] != 0;
    _close();
    bool ok;
    int side;
    if (idx < SerialPortEntries::_idx_C_end) {
        LockGuard r(side_termios.read_lock, 0), w(side_termios.write_lock, 0);
        side_termios.modctl_mode = this->modctl_mode;
        ok = side_termios._open(devname);
        if (ok) side_termios.mark_opened(devname, idx);
        side = 0;
    } else {
        LockGuard r(side_ftdi.read_lock, 0), w(side_ftdi.write_lock, 0);
        side_ftdi.modctl_mode = this->modctl_mode;
        ok = side_ftdi._open(devname);
        if (ok) side_ftdi.mark_opened(devname, idx);
        side = 1;
    }
    // On failure the side's open_error is copied up, and active stays -1 from the close above.
    if (!ok) {
        this->open_error = side == 0 ? side_termios.open_error : side_ftdi.open_error;
        return false;
    }
    this->open_error = 0;
    // A fresh open drops any loss report still pending from the previous device.
    _lost.store(false);
    // The handle mirrors the side's handle: the descriptor for termios, the marker value for FTDI.
    this->handle.store(side == 0 ? side_termios.handle.load() : side_ftdi.handle.load());
    this->mark_opened(devname, idx);
    // Both sides' _open start the line at 115200, so baud is reset to match instead of keeping the
    // previous port's speed.
    baud.store(115200);
    active.store(side);
    return true;
}

template <class T, class F> bool SerialDuo<T, F>::open(const char* devname) {
    if (!devname) return false;
    int idx = SerialPortEntries::find(devname);
    if (idx < 0) {
        this->open_error = ENOENT;
        return false;
    }
    char copy[SER_NAME_LEN];
    ser_copy_name(copy, devname); // devname may be our own last_name
    LockGuard r(this->read_lock, 0), w(this->write_lock, 0);
    return _open_index(copy, idx);
}

template <class T, class F> void SerialDuo<T, F>::close() {
    LockGuard r(this->read_lock, 0), w(this->write_lock, 0);
    _close();
}

// Closes first, so a failed reopen leaves the port closed. An empty last_name returns false with
// open_error unchanged. A name no longer in the port list, for example after a rescan without the
// adapter, fails with ENOENT.
template <class T, class F> bool SerialDuo<T, F>::reopen() {
    LockGuard r(this->read_lock, 0), w(this->write_lock, 0);
    _close();
    char copy[SER_NAME_LEN];
    ser_copy_name(copy, this->last_name);
    if (!copy[0]) return false;
    int idx = SerialPortEntries::find(copy);
    if (idx < 0) {
        this->open_error = ENOENT;
        return false;
    }
    return _open_index(copy, idx);
}

// Returns the side's count; for termios this can be -1 from ::write. Closed ports, null data and
// non-positive lengths return 0 without calling the hook. Otherwise the hook receives all len
// bytes, after both write locks are released.
template <class T, class F> int SerialDuo<T, F>::write(const uint8_t* p, int len) {
    int n;
    {
        LockGuard w(this->write_lock, 0);
        int a = active.load();
        if (a < 0 || !p || len <= 0) return 0;
        if (a == 0) {
            LockGuard ws(side_termios.write_lock, 0);
            if (!side_termios.is_open()) return 0;
            n = side_termios._write(p, len);
        } else {
            LockGuard ws(side_ftdi.write_lock, 0);
            if (!side_ftdi.is_open()) return 0;
            n = side_ftdi._write(p, len);
        }
    }
    if (this->write_hook) this->write_hook(p, len);
    return n;
}

// Does nothing while no side is open. The termios side discards pending input, while the FTDI side
// only waits.
template <class T, class F> void SerialDuo<T, F>::flush() {
    LockGuard w(this->write_lock, 0);
    int a = active.load();
    if (a == 0) {
        LockGuard ws(side_termios.write_lock, 0);
        side_termios._flush();
    } else if (a == 1) {
        LockGuard ws(side_ftdi.write_lock, 0);
        side_ftdi._flush();
    }
}

// baud changes only when the side accepts the rate. The termios side knows just its eight table
// rates, so 921600 fails there and baud keeps its value.
template <class T, class F> bool SerialDuo<T, F>::set_baudrate(int rate) {
    LockGuard w(this->write_lock, 0);
    int a = active.load();
    bool ok = false;
    if (a == 0) {
        LockGuard ws(side_termios.write_lock, 0);
        ok = side_termios._set_baudrate(rate);
    } else if (a == 1) {
        LockGuard ws(side_ftdi.write_lock, 0);
        ok = side_ftdi._set_baudrate(rate);
    }
    if (ok) baud.store(rate);
    return ok;
}

template <class T, class F> int SerialDuo<T, F>::update() {
    LockGuard r(this->read_lock, 0);
    int a = active.load();
    if (a < 0) return 0;
    // Each side's queue_rx already pushed the chunk into the side queue. Here it is copied into
    // the duo's rx_buf, appended to the duo queue, and the side queue is cleared. Example: a
    // 600-byte read gives n 600, rx_len 600 and 600 more bytes in rx_queue.
    auto poll_side = [this](auto& side) -> int {
        int n;
        {
            LockGuard rs(side.read_lock, 0);
            n = side._update();
            // Both 0 and -1 return here before anything is copied.
            if (n <= 0) return n;
            this->rx_len = side.rx_len;
            std::memcpy(this->rx_buf, side.rx_buf, size_t(side.rx_len));
        }
        {
            LockGuard q(this->queue_lock, 0);
            this->rx_queue.push_n(this->rx_buf, size_t(this->rx_len));
        }
        LockGuard qs(side.queue_lock, 0);
        // With the side queue empty, the next rx_room() is 4097 - 0 - 1 = 4096, a full chunk
        // again.
        side.rx_queue.clear();
        return n;
    };
    int n = a == 0 ? poll_side(side_termios) : poll_side(side_ftdi);
    if (n < 0) {
        // The device went away: close so nothing keeps polling a dead descriptor;
        // last_name stays, so reopen() works once the device is back.
        LockGuard w(this->write_lock, 0);
        _close();
        this->rx_len = 0;
        // Reported once through take_device_lost(); later polls return 0 because active is now -1.
        _lost.store(true);
        return 0;
    }
    if (n == 0) this->rx_len = 0;
    return n;
}

// Drains the queue in 256-byte pieces. A target with push_n takes each piece whole, any other
// target byte by byte. Example: 600 queued bytes go as 256, 256 and 88, and the result is 600.
template <class T, class F> template <class Q> int SerialDuo<T, F>::take_rx(Q& q) {
    LockGuard g(this->queue_lock, 0);
    int n = 0;
    uint8_t chunk[256];
    for (size_t k; (k = this->rx_queue.pop_n(chunk, sizeof chunk)) > 0; n += int(k)) {
        if constexpr (requires { q.push_n(chunk, k); }) {
            q.push_n(chunk, k);
        } else {
            for (size_t i = 0; i < k; ++i)
                q.push(chunk[i]);
        }
    }
    return n;
}

} // namespace ORB
