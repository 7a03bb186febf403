// The terminal model drawn onto the starting shell with ANSI sequences, and the shell's
// standard input in raw mode for keys typed there.
#pragma once
#include "term/console.h"
#include "util/stream.h"

#include <cstddef>

namespace ORBTERM {

// Everything the console terminal does to the outside world. The real one works on
// descriptors 0 and 1; tests give a recording fake.
class IConsoleIo {
  public:
    virtual ~IConsoleIo() = default;
    virtual bool is_raw() const = 0;
    // Saves the input's modes and switches it to raw, non-blocking input. Does nothing
    // when already raw or when the input is not a terminal.
    virtual void enter_raw() = 0;
    // Gives back the modes saved by enter_raw().
    virtual void leave_raw() = 0;
    virtual int read_byte() = 0; // -1 when nothing waits or not raw
    virtual void write(const char* p, size_t n) = 0;
    virtual void flush() = 0;
};

// The process's standard input and output. Restores the shell's modes on exit and on
// SIGINT, SIGQUIT, SIGTERM and SIGHUP.
IConsoleIo& stdio_console_io();

class ORBTerm_LinuxConsole : public ITerm {
  public:
    ORBTerm_LinuxConsole(int cols, int rows, IConsoleIo& io = stdio_console_io());
    ~ORBTerm_LinuxConsole() override;

    void setup() {}
    void refresh() override;
    void close_term();

  private:
    IConsoleIo& io_;
};

// The one console terminal, 80 x 24, built (and raw mode set) on first use.
ORBTerm_LinuxConsole& con_screen();

} // namespace ORBTERM

namespace ORB {

// One byte to standard output.
class ORB_PutChar_CONIO final : public IStreamOut {
  public:
    ORB_PutChar_CONIO& operator()(char c) override;
    ORB_PutChar_CONIO& write_w(wchar_t c) override; // as UTF-8
};

// Keys typed into the starting shell.
class ORB_GetChar_CONIO final : public IStreamIn {
  public:
    int get_a_byte() override;
};

extern ORB_PutChar_CONIO WrtCon;

} // namespace ORB

int ORBTERM_iPutC(int c);
int ORBTERM_iGetC();
