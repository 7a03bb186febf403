// Reads the serial port in a thread of its own and hands the bytes over in chunks, so that a
// database commit, a slow disk or a slow broker never leaves the port unread: the kernel holds
// only a second or so of a busy network's messages, and what the module prints once that is
// full is lost. The thread also notices the device going away and opens it again when it
// comes back.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ORBREC {

// The device, used from the reader thread only once it runs.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual int fd() const = 0; // -1 while closed
    // Bytes read into buf: 0 for none waiting, -1 when the device went away.
    virtual int read(uint8_t* buf, size_t cap) = 0;
    virtual void close() = 0;
    // Opens the device again if it is back; true when open.
    virtual bool reopen() = 0;
};

struct Chunk {
    std::vector<uint8_t> bytes;
    struct timespec rx {}; // when they were read
    std::string note;      // instead of bytes: a line for the log ("lost", "back")
};

class PortReader {
  public:
    // max_bytes: bytes kept while the consumer lags; more are dropped and counted.
    // gather_ms: pause after each read so that a busy line is read in larger pieces.
    PortReader(ByteSource& src, std::string name, size_t max_bytes = 16u << 20, int gather_ms = 5);
    ~PortReader();
    PortReader(const PortReader&) = delete;
    PortReader& operator=(const PortReader&) = delete;

    // Starts the thread with SIGINT and SIGTERM blocked in it (they belong to the caller).
    void start();
    // Ends the thread after a last read of what waits on the port; the chunks can still be
    // taken.
    void stop();

    // Readable while chunks wait; take() clears it.
    int wake_fd() const { return wake; }
    // Moves every waiting chunk to the end of `out`.
    void take(std::deque<Chunk>& out);
    uint64_t overrun() const { return dropped_bytes.load(); }

  private:
    void run();
    // Reads what waits on the port; false (port closed, "lost" queued) when it went away.
    bool read_waiting();
    void push(Chunk c);

    ByteSource& src;
    const std::string name;
    const size_t cap;
    const int gather_ms;
    int wake = -1, quit = -1; // eventfds: chunks waiting; stop the thread
    std::thread th;
    std::mutex m;
    std::deque<Chunk> q;
    size_t queued = 0;
    std::atomic<uint64_t> dropped_bytes{0};
};

} // namespace ORBREC
