/*
 * Runs a shell command with its standard output captured and hands that output out line by line
 * without the caller ever blocking. start() spawns the shell in a new process group and starts
 * read_loop() on a thread, which moves bytes from the non-blocking pipe into _inbox under _lock.
 * pump(), called from the owner's loop, moves _inbox into _buf, reaps the child and closes the
 * pipe once output is over; next_line() then cuts lines from _buf. close() ends the child's group,
 * wakes and joins the reader through the _wake pipe and closes the pipe; start() and the
 * destructor both call it first.
 */
#include "firmware/spawn_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace ORB {

namespace {
// Turns a waitpid status into one number the way shells do: the exit code, or 128 plus the signal
// number, so a child ended by signal 15 gives 143; anything else gives -1.
int status_of(int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}
} // namespace

bool OrbSpawnPipe::start(const char* command) {
    // A second start() on the same object first ends and reaps the previous child, so only one
    // child and one reader thread exist at a time.
    close();
    _buf.clear();
    _pos = 0;
    _eof = _exited = _drained_after_exit = false;
    _exit_status = -1;
    if (!command) return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t at;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&at);
    // Standard input comes from /dev/null, so a command that reads input sees end of file at once
    // instead of waiting forever.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    // Process group 0 makes the child lead a new group whose id is its pid; close() relies on this
    // when it signals -_pid to end the shell and everything it started.
    posix_spawnattr_setpgroup(&at, 0);
    sigset_t none;
    sigemptyset(&none);
    // An empty mask keeps the child from inheriting signals blocked in this process, so the
    // SIGTERM sent by close() is not held back.
    posix_spawnattr_setsigmask(&at, &none);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    char sh[] = "/bin/sh", c[] = "-c";
    char* argv[] = {sh, c, const_cast<char*>(command), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/bin/sh", &fa, &at, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    // Room for bursts while the reader waits for a processor (best effort; 1 MiB is the
    // usual limit without privileges).
    ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    _fd = fds[0];
    _pid = pid;
    _inbox.clear();
    _inbox_eof = false;
    // The wake pipe is made after the child is running, so on failure close() must kill and reap
    // that child before returning false.
    if (::pipe2(_wake, O_CLOEXEC) != 0) {
        _wake[0] = _wake[1] = -1;
        close();
        return false;
    }
    _reader = std::thread([this] { read_loop(); });
    return true;
}

// Runs on the reader thread until end of file, a read error, a poll error or a byte on the wake
// pipe; each of these except the wake byte sets _inbox_eof so pump() closes the pipe.
void OrbSpawnPipe::read_loop() {
    char tmp[65536];
    for (;;) {
        bool full;
        {
            std::lock_guard<std::mutex> g(_lock);
            full = _inbox.size() >= INBOX_MAX_BYTES;
        }
        // Over the cap the child may wait: poll the wake pipe only, looking again soon.
        pollfd p[2] = {{full ? -1 : _fd, POLLIN, 0}, {_wake[0], POLLIN, 0}};
        // When the inbox is full the pipe's slot is -1, which poll ignores; the 10 ms timeout then
        // rechecks the cap, while otherwise poll waits without limit until data or the wake byte
        // arrives.
        if (::poll(p, 2, full ? 10 : -1) < 0) {
            if (errno == EINTR) continue;
            std::lock_guard<std::mutex> g(_lock);
            _inbox_eof = true; // the build's end must still be seen
            return;
        }
        // A wake byte wins over pending data; stop_reader() only writes it when the pipe is about
        // to be closed anyway.
        if (p[1].revents) return;
        if (!p[0].revents) continue;
        // One read at a time under the lock: what has left the pipe is always in the inbox, so
        // pump() can tell from the pipe's count alone that nothing is on its way.
        for (;;) {
            std::lock_guard<std::mutex> g(_lock);
            ssize_t n = ::read(_fd, tmp, sizeof tmp);
            if (n > 0) {
                _inbox.append(tmp, size_t(n));
                if (_inbox.size() >= INBOX_MAX_BYTES) break;
                continue;
            }
            if (n == 0) {
                _inbox_eof = true;
                return;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                _inbox_eof = true;
                return;
            }
            break;
        }
    }
}

// Also serves when no thread runs, as after a failed start(): it then only closes whatever wake
// ends are open and marks them -1.
void OrbSpawnPipe::stop_reader() {
    if (_reader.joinable()) {
        char c = 0;
        while (::write(_wake[1], &c, 1) < 0 && errno == EINTR) {
        }
        _reader.join();
    }
    for (int& w : _wake) {
        if (w >= 0) ::close(w);
        w = -1;
    }
}

// With wait false this polls: a 0 from waitpid means the child still runs and nothing changes. An
// error other than EINTR, such as the child already reaped, still counts as exited, with
// _exit_status left at -1.
void OrbSpawnPipe::reap(bool wait) {
    if (_pid <= 0) return;
    int st = 0;
    pid_t r;
    do {
        r = ::waitpid(_pid, &st, wait ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == _pid) {
        _exit_status = status_of(st);
        _exited = true;
        _pid = -1;
    } else if (r < 0) {
        _exited = true;
        _pid = -1;
    }
}

void OrbSpawnPipe::pump() {
    // Reaping first makes _exited current before the drained test below, so a command that has
    // just ended is noticed in this same pass.
    if (!_exited) reap(false);
    if (_fd >= 0) {
        bool eof = false, drained = false;
        {
            std::lock_guard<std::mutex> g(_lock);
            // When everything handed out has been consumed, swapping the strings moves the inbox
            // without copying and hands the old buffer's storage back to the reader.
            if (_pos == _buf.size()) {
                _buf.clear();
                _pos = 0;
                _buf.swap(_inbox);
            } else {
                // Compact what was handed out before it grows.
                if (_pos > 0 && _pos * 2 > _buf.size()) {
                    _buf.erase(0, _pos);
                    _pos = 0;
                }
                _buf.append(_inbox);
                _inbox.clear();
            }
            eof = _inbox_eof;
            // A background child of the command may hold the pipe open: once the command has
            // exited and the pipe holds nothing more, its output is over.
            if (!eof && _exited) {
                int n = 0;
                // The reader only reads while holding _lock, which is held here, so a zero count
                // means no byte is in flight; a failing ioctl is treated as drained too.
                drained = ::ioctl(_fd, FIONREAD, &n) != 0 || n == 0;
            }
        }
        if (eof || drained) {
            _eof = eof;
            _drained_after_exit = drained;
            // The reader is joined before the descriptor is closed, so it can never read or poll a
            // closed or reused descriptor.
            stop_reader();
            ::close(_fd);
            _fd = -1;
        }
    }
    // End of file can come before the exit is reported; this second poll picks up an exit that
    // happened meanwhile.
    if (_eof && !_exited) reap(false);
}

// Three cases give a line: a line end within LINE_MAX_BYTES, a run of at least LINE_MAX_BYTES
// without one (cut at that length, so a 5000-byte line arrives as 4095 bytes and then the rest),
// or the remainder once the pipe is closed. Otherwise the partial line waits for more data.
bool OrbSpawnPipe::next_line(std::string& line) {
    size_t avail = _buf.size() - _pos;
    if (avail == 0) return false;
    size_t lf = _buf.find('\n', _pos);
    size_t end;
    size_t skip = 0;
    if (lf != std::string::npos && lf - _pos < LINE_MAX_BYTES) {
        end = lf;
        skip = 1;
    } else if (avail >= LINE_MAX_BYTES) {
        end = _pos + LINE_MAX_BYTES;
    } else if (_fd < 0) {
        end = _buf.size(); // the last piece without a line end
    } else {
        return false;
    }
    line.assign(_buf, _pos, end - _pos);
    // Trailing carriage returns are stripped too, so "abc\r\n" gives "abc".
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    _pos = end + skip;
    if (_pos == _buf.size()) {
        _buf.clear();
        _pos = 0;
    }
    return true;
}

bool OrbSpawnPipe::finished() const {
    // Requires the pipe closed, the child reaped and _buf fully consumed; only then has every
    // output line been handed out.
    return _fd < 0 && (_eof || _drained_after_exit || _exited) && _pid <= 0 && _pos == _buf.size();
}

void OrbSpawnPipe::close() {
    if (_pid > 0) {
        ::kill(-_pid, SIGTERM);
        reap(true);
    }
    stop_reader();
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
}

// Unlike start(), the shell keeps this process's group and standard streams; only the signal mask
// is cleared. Returns status_of() of the shell, or -1 when spawning or waiting fails.
int spawn_shell_and_wait(const char* command) {
    if (!command) return -1;
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&at, &none);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK);
    char sh[] = "/bin/sh", c[] = "-c";
    char* argv[] = {sh, c, const_cast<char*>(command), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/bin/sh", nullptr, &at, argv, environ);
    posix_spawnattr_destroy(&at);
    if (rc != 0) return -1;
    int st = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &st, 0);
    } while (r < 0 && errno == EINTR);
    return r == pid ? status_of(st) : -1;
}

} // namespace ORB
