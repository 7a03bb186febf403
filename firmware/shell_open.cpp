// Opening files, folders and web pages with the desktop. The program is spawned directly with
// the path as its one argument: no shell ever sees a path, whatever characters it holds.
#include "firmware/cwd.h"
#include "firmware/file.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>

extern char** environ;

namespace ORB {

namespace {
// Guards the runner, which set_shell_runner() and run() may reach from different threads.
std::mutex s_runner_mtx;
// Never destroyed: an exit() from elsewhere (Xlib's) must not pull it from under a pass.
ShellRunner& runner() {
    static ShellRunner& r = *new ShellRunner;
    return r;
}

// The runner is copied under the lock and called outside it, so a slow runner never blocks
// set_shell_runner(), and replacing the runner during a call leaves the copy in use intact.
void run(const char* program, const char* arg) {
    if (!program || !*program || !arg) return;
    ShellRunner r;
    {
        std::lock_guard<std::mutex> g(s_runner_mtx);
        r = runner();
    }
    // An empty runner means the program is spawned here and waited for on the calling thread.
    if (r)
        r(program, arg);
    else
        spawn_and_wait(program, arg);
}
} // namespace

void set_shell_runner(ShellRunner r) {
    std::lock_guard<std::mutex> g(s_runner_mtx);
    runner() = std::move(r);
}

// posix_spawnp searches PATH for the program, and the program name is passed as argv[0]. Returns
// the exit code, or -1 when spawning or waiting fails or the child ended by a signal.
int spawn_and_wait(const char* program, const char* arg) {
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(arg), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return -1;
    int st = 0;
    // A signal arriving during the wait only repeats it; any other error gives up with -1.
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void shell_open_default(const char* path) {
    if (path) run("xdg-open", path);
}
void shell_open_default(const wchar_t* path) {
    if (path) run("xdg-open", to_utf8(path).c_str());
}
// The WBuf form has no null case; an empty buffer still reaches run().
void shell_open_default(const WBuf& path) { run("xdg-open", to_utf8(path).c_str()); }

void shell_open_default(const wchar_t* dir, const wchar_t* file) {
    if (!dir) return;
    if (!file)
        shell_open_default(dir);
    else
        shell_open_default(make_full_path(dir, file));
}
void shell_open_default(const char* dir, const char* file) {
    if (!dir) return;
    if (!file)
        shell_open_default(dir);
    else
        shell_open_default(make_full_path(dir, file));
}

void shell_open_by_command(const char* target, const char* command) {
    if (!target || !command) return;
    run(command, target);
}
void shell_open_by_command(const wchar_t* target, const wchar_t* command) {
    if (!target || !command) return;
    run(to_utf8(command).c_str(), to_utf8(target).c_str());
}
void shell_open_by_command(const WBuf& target, const wchar_t* command) {
    // An empty target is ignored, like a null one in the other forms.
    if (target.size() == 0 || !command) return;
    run(to_utf8(command).c_str(), to_utf8(target).c_str());
}

// The prefixes are matched without regard to case and need at least one more character, so "http:"
// alone is taken as a file under the docs folder.
void shell_open_help(WBuf&& s) {
    if ((s.size() > 5 && ORBUTILS::beginsWith_NoCase(s, L"HTTP:", 5)) ||
        (s.size() > 6 && ORBUTILS::beginsWith_NoCase(s, L"HTTPS:", 6))) {
        shell_open_default(s);
    } else if (s.size() > 8 && ORBUTILS::beginsWith_NoCase(s, L"APP_LOC:", 8)) {
        WBuf rest;
        // Copies what follows the eight-character prefix: "APP_LOC:manual/index.html" gives
        // "manual/index.html", opened relative to the application's location.
        for (uint32_t i = 8; i < s.size(); ++i)
            rest.push_back(s[i]);
        shell_open_default(make_full_path(the_cwd._dir_app_loc, rest));
    } else {
        shell_open_default(make_full_path(the_cwd._dir_docs, s));
    }
}
void shell_open_help(const wchar_t* s) {
    if (!s) return;
    WBuf b;
    b = s;
    shell_open_help(std::move(b));
}

} // namespace ORB
