// A pseudo-terminal pair owned by the simulator: the master carries the module's side,
// a slave descriptor is kept open so that the line survives the workbench closing it and
// so that the speed the workbench sets can be read back.
#pragma once
#include <string>

namespace ORBSIM {

class Pty {
  public:
    Pty() = default;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    Pty(Pty&& o) noexcept { *this = static_cast<Pty&&>(o); }
    Pty& operator=(Pty&& o) noexcept;
    ~Pty() { close(); }

    // Creates the pair in raw mode at 115200 baud. Empty string on success, else the reason.
    std::string open();
    void close();
    bool is_open() const { return master_ >= 0; }
    int master_fd() const { return master_; }
    const std::string& slave_path() const { return slave_path_; }

    // The speed the other end has set on the line (0 when unknown).
    int line_baud() const;

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

// termios speed code <-> bits per second (0 / B0 when not a known rate).
int baud_from_speed(unsigned speed);
unsigned speed_from_baud(int baud);

} // namespace ORBSIM
