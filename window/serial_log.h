// The serial log: received bytes as they are, sent blocks framed by 0xAB ... 0xBB.
// Appends come from the application thread, start and stop from the window thread; one
// lock keeps a close from racing an append.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace ORBSYS {
struct OrbLocalTime;
}

namespace ORBWIN {

class SerialLog {
  public:
    enum class Start { ok, no_dir, open_failed };

    // Opens (appending) "orbbench_YYYYMMDD-HHMMSS.log" in `dir` and writes the
    // "[YYYYMMDD-HHMMSS]" header line.
    Start start(const std::string& dir, const ORBSYS::OrbLocalTime& now);
    void stop();
    bool on() const { return _on.load(); }
    const std::string& path() const { return _path; }

    void append_received(uint8_t b);
    void append_sent(const uint8_t* p, int n);

    static std::string stamp(const ORBSYS::OrbLocalTime& t); // "YYYYMMDD-HHMMSS"

  private:
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::mutex _m;
    std::unique_ptr<FILE, Closer> _f;
    std::atomic<bool> _on{false};
    std::string _path;
};

} // namespace ORBWIN
