// The console terminal against a real pseudo-terminal: raw mode while it runs, the shell's
// modes back on every way out, and nothing touched when the input is not a terminal.
#include "term/linux_term.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Opens a pseudo-terminal pair without making it the controlling terminal. If any step fails,
// slave stays -1, which the tests check before use.
struct Pty {
    int master = -1;
    int slave = -1;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
};

// Compares the four mode words and every control character. Other termios fields, such as line
// speeds, are not compared.
bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// Runs `body` in a child whose standard input and output are `in_fd`; the child's exit
// status is the body's result. `ready` is written by the child when it wants the parent
// to go on (see with_input below).
int run_child(int in_fd, const std::function<int(int ready_fd)>& body, const char* parent_input = nullptr,
              int pty_master = -1) {
    // The child holds the write end of this pipe. The parent blocks on the read end before typing
    // into the pty.
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Core dumps are switched off because the sigquit case ends the child with a signal whose
        // default action dumps core.
        struct rlimit no_core {
            0, 0
        };
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::close(ready[0]);
        ::dup2(in_fd, STDIN_FILENO);
        // The terminal's escape output goes to /dev/null rather than the test log. Only standard
        // input is the terminal under test.
        const int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, STDOUT_FILENO);
        // _Exit skips exit handlers and static destructors, so restoring the modes can only come
        // from the body itself. The normal_exit case calls std::exit on purpose.
        std::_Exit(body(ready[1]));
    }
    ::close(ready[1]);
    if (parent_input) {
        char c;
        if (::read(ready[0], &c, 1) == 1)
            if (::write(pty_master, parent_input, strlen(parent_input)) < 0) return -1;
    }
    ::close(ready[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The raw wait status; callers decode it with WIFEXITED or WIFSIGNALED.
    return status;
}

// Raw mode is judged only by ICANON being cleared on standard input.
bool child_still_raw() {
    termios t;
    return ::tcgetattr(STDIN_FILENO, &t) == 0 && !(t.c_lflag & ICANON);
}

volatile sig_atomic_t g_flag = 0;
void set_flag(int) { g_flag = 1; }

// One way of leaving the console terminal. body's return value becomes the child's exit status,
// where 10 to 13 name the check that failed.
struct ExitCase {
    const char* name;
    std::function<int(int)> body;
    int want_signal; // 0: exits with status 0
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ConsoleTtyExit : public ::testing::TestWithParam<ExitCase> {};

// Snapshots the slave's modes and file status flags, runs the child, then requires both to be
// identical afterwards.
TEST_P(ConsoleTtyExit, ShellGetsItsModesBack) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    termios before;
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
    const int flags_before = ::fcntl(pty.slave, F_GETFL);

    const int status = run_child(pty.slave, GetParam().body);
    if (GetParam().want_signal) {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), GetParam().want_signal);
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    termios after;
    ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(same_modes(before, after));
    EXPECT_EQ(::fcntl(pty.slave, F_GETFL), flags_before); // O_NONBLOCK given back too
}

// Raw mode must be in effect when the signal is raised. The test then expects the child to die by
// that signal with the modes already restored.
int die_by(int sig) {
    ORBTERM::con_screen();
    if (!child_still_raw()) return 10;
    ::raise(sig);
    return 11; // not reached
}

INSTANTIATE_TEST_SUITE_P(
    Term, ConsoleTtyExit,
    ::testing::Values(ExitCase{"close_term",
                               [](int) {
                                   // close_term must leave raw mode at once, inside the
                                   // still-running process.
                                   ORBTERM::con_screen().close_term();
                                   return child_still_raw() ? 12 : 0;
                               },
                               0},
                      ExitCase{"normal_exit",
                               [](int) {
                                   ORBTERM::con_screen() << "bye";
                                   if (!child_still_raw()) return 10;
                                   // No close_term here, so only exit-time cleanup can restore the
                                   // modes.
                                   std::exit(0); // static destructors run
                               },
                               0},
                      ExitCase{"local_terminal_destroyed",
                               [](int) {
                                   { ORBTERM::ORBTerm_LinuxConsole con(20, 5); }
                                   // Destroying a locally built console at the end of the block
                                   // must restore the modes.
                                   return child_still_raw() ? 12 : 0;
                               },
                               0},
                      ExitCase{"sigterm", [](int) { return die_by(SIGTERM); }, SIGTERM},
                      ExitCase{"sigint", [](int) { return die_by(SIGINT); }, SIGINT},
                      ExitCase{"sigquit", [](int) { return die_by(SIGQUIT); }, SIGQUIT},
                      // The program's own quit handler keeps working, and the shell is already given back.
                      ExitCase{"sigint_with_program_handler",
                               [](int) {
                                   ::signal(SIGINT, set_flag);
                                   // The handler was installed before the terminal existed. After
                                   // raise, g_flag proves the handler still ran, and the next
                                   // check demands cooked mode.
                                   ORBTERM::con_screen();
                                   ::raise(SIGINT);
                                   if (!g_flag) return 13;
                                   return child_still_raw() ? 12 : 0;
                               },
                               0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleTty, ReadsKeysWhileRawAndNothingAfterClose) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const int status = run_child(
        pty.slave,
        [](int ready) {
            ORB::ORB_GetChar_CONIO in;
            ORBTERM::con_screen();
            // -1 means no byte is available; the read must return at once rather than block.
            if (in.get_a_byte() != -1) return 20; // nothing typed yet, and no blocking
            // Tells the parent to type "kq\n" now, after raw mode is in effect.
            if (::write(ready, "r", 1) != 1) return 21;
            int c = -1;
            // Polls up to 2000 times with 1 ms sleeps, roughly two seconds, for the typed 'k'.
            for (int i = 0; i < 2000 && c < 0; ++i) {
                c = in.get_a_byte();
                if (c < 0) ::usleep(1000);
            }
            if (c != 'k') return 22;
            ORBTERM::con_screen().close_term();
            // "q\n" still waits, but raw mode is over: no read, no blocking.
            for (int i = 0; i < 5; ++i)
                if (in.get_a_byte() != -1 || ORBTERM_iGetC() != -1) return 23;
            return 0;
        },
        "kq\n", pty.master);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ConsoleTty, InputThatIsNotATerminalIsLeftAlone) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], "abc", 3), 3);
    const int flags_before = ::fcntl(p[0], F_GETFL);
    const int status = run_child(p[0], [](int) {
        ORBTERM::ORBTerm_LinuxConsole con(80, 24);
        ORB::ORB_GetChar_CONIO in;
        // Standard input here is a pipe, so the console must not claim raw mode.
        if (ORBTERM::stdio_console_io().is_raw()) return 30;
        if (in.get_a_byte() != -1) return 31; // bytes wait in the pipe, but reads give -1
        con.close_term();
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The pipe's file status flags must be unchanged.
    EXPECT_EQ(::fcntl(p[0], F_GETFL), flags_before);
    char buf[4];
    // All three bytes are still readable, so the child consumed nothing.
    EXPECT_EQ(::read(p[0], buf, 4), 3); // nothing was consumed
    ::close(p[0]);
    ::close(p[1]);
}

} // namespace
