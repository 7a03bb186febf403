// A child's standard output read without ever blocking: each pump() empties the pipe into
// memory, so the child never waits on the reader; lines are handed out afterwards.
#pragma once
#include <sys/types.h>

#include <string>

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
    // Reads everything the pipe holds now; notes the end of output and the child's exit.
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

  private:
    void reap(bool wait);

    int _fd = -1;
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
