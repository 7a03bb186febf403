// A child's standard output read without ever blocking the caller: a reader thread empties
// the pipe into memory as soon as anything arrives, so the child never waits on the screen's
// passes; pump() takes what the thread collected and lines are handed out afterwards.
#pragma once
#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>

namespace ORB {

class OrbSpawnPipe {
  public:
    static constexpr size_t LINE_MAX_BYTES = 4095; // longer lines arrive in pieces

    OrbSpawnPipe() = default;
    ~OrbSpawnPipe() { close(); }
    OrbSpawnPipe(const OrbSpawnPipe&) = delete;
    OrbSpawnPipe& operator=(const OrbSpawnPipe&) = delete;

    // Runs `sh -c command` in its own process group, standard input from /dev/null, standard
    // output into the pipe. The command is a fixed text built by the caller: no path or file
    // name from the user ever goes into it. False when the child could not be started.
    bool start(const char* command);
    // Takes everything read so far; notes the end of output and the child's exit.
    void pump();
    // The next complete line (line end removed), or the last unterminated piece once the
    // output has ended. False when none is ready.
    bool next_line(std::string& line);
    // The output has ended (end of file, or the child exited and nothing more came) and every
    // line has been handed out.
    bool finished() const;
    bool running() const { return _pid > 0 || _fd >= 0; }
    int exit_status() const { return _exit_status; }
    size_t buffered() const { return _buf.size() - _pos; }
    // Ends the child's process group if it still runs, reaps it and closes the pipe.
    void close();

    // What the reader thread holds at most before it lets the child wait.
    static constexpr size_t INBOX_MAX_BYTES = size_t(64) << 20;

  private:
    void reap(bool wait);
    void read_loop();
    void stop_reader();

    int _fd = -1;
    int _wake[2] = {-1, -1}; // written to end the reader thread
    std::thread _reader;
    std::mutex _lock;   // guards _inbox and _inbox_eof, and every read of the pipe
    std::string _inbox; // read by the thread, not yet taken by pump()
    bool _inbox_eof = false;
    pid_t _pid = -1;
    bool _eof = false;
    bool _exited = false;
    bool _drained_after_exit = false;
    int _exit_status = -1;
    std::string _buf;
    size_t _pos = 0;
};

// Runs `sh -c command` and waits for it; its output goes where the program's goes.
// Returns the exit status, or -1 when it could not be started.
int spawn_shell_and_wait(const char* command);

} // namespace ORB
